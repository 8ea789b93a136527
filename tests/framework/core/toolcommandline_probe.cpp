#include "framework/core/toolcommandline.h"

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>

// Runs a standard command line on its own arguments, so that a test sees what
// ends the process and what parse() returns. The environment sets it up:
// VX_PROBE_QUIT_SWITCHES how often the quit switch is added, VX_PROBE_VALUE_ARG
// whether a string argument -f/--filename is added, VX_PROBE_APPLICATION whether
// an application object takes the rebuilt arguments, VX_PROBE_REPORT the file
// that gets the result, that argument's value and the rebuilt arguments (or,
// with an application object, the arguments it kept).
namespace {

std::string environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char *argv[])
{
    ToolCommandLine commandLine("vxProbe", "4.5.6", argc, argv);
    const int quitSwitches = std::atoi(environmentValue("VX_PROBE_QUIT_SWITCHES").c_str());
    for (int i = 0; i < quitSwitches; ++i)
        commandLine.addQuitSwitch();
    TCLAP::ValueArg<std::string> value("f", "filename", "Screenshot target file name", false, "", "string");
    if (!environmentValue("VX_PROBE_VALUE_ARG").empty())
        commandLine.cmdLine().add(value);

    const int result = commandLine.parse();

    std::ofstream report(environmentValue("VX_PROBE_REPORT"));
    report << "result=" << result << '\n' << "value=" << value.getValue() << '\n';
    if (environmentValue("VX_PROBE_APPLICATION").empty()) {
        for (int i = 0; i < commandLine.argc(); ++i)
            report << commandLine.argv()[i] << '\n';
    } else {
        QCoreApplication application(commandLine.argc(), commandLine.argv());
        for (const QString &argument : QCoreApplication::arguments())
            report << argument.toStdString() << '\n';
    }
    return report ? 0 : 2;
}
