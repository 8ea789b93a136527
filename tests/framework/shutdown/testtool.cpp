// Plays a tool in the tests: the start-up steps of a real tool, plus ways to block,
// crash and report that no shipped tool has.
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"
#include "framework/dbus/dbusutils.h"
#include "framework/logging/logger.h"
#include "framework/logging/loggercore.h"
#include "framework/shutdown/shutdownhelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <signal.h>

namespace {

struct Options
{
    QString name = QStringLiteral("vxTestTool");
    QString mode;
    int instance = -1;
    bool quiet = false;
    bool registerService = false;
};

// The gate and the name are needed before the command line exists.
bool hasArgument(int argc, char *argv[], const char *wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

QString nameArgument(int argc, char *argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--name") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return QStringLiteral("vxTestTool");
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int armedHandlers()
{
    int armed = 0;
    for (const int signal : { SIGINT, SIGTERM, SIGSEGV, SIGABRT }) {
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_DFL)
            ++armed;
    }
    return armed;
}

// Reports what the start-up environment left behind, then lives until stdin closes, so
// that the test can see the pipe listener connect.
int reportEnvironment()
{
    say(QStringLiteral("BUS=") + qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    say(QStringLiteral("PATHS=") + QCoreApplication::libraryPaths().join(QLatin1Char('|')));
    say(QStringLiteral("HANDLERS=") + QString::number(armedHandlers()));
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}

void blockForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

// Exported and kept out of line, so that the crash stack names them.
// A real fault, also in a build that checks for null stores.
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void vxTestToolSegfault()
{
    static int *volatile nowhere = nullptr;
    *nowhere = 1;
}

extern "C" __attribute__((noinline)) void vxTestToolAbort() { std::abort(); }

namespace {

void scheduleWork(const QString &mode)
{
    if (mode == QLatin1String("block"))
        QTimer::singleShot(0, blockForever);
    else if (mode == QLatin1String("crash-segv"))
        QTimer::singleShot(0, vxTestToolSegfault);
    else if (mode == QLatin1String("crash-abort"))
        QTimer::singleShot(0, vxTestToolAbort);
    else if (mode == QLatin1String("crash-stopping"))
        QTimer::singleShot(0, [] {
            ShutdownHelper::instance()->quit();
            vxTestToolSegfault();
        });
}

int serve(const Options &options, int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Logger::init(options.name, QString::fromLatin1(ToolIdentity::frameworkVersion), false, Logger::Debug,
                 LoggerCore::StdOut);
    if (options.registerService
        && !DBusUtils::registerService(options.name, &app, options.quiet, options.instance))
        return 1;
    scheduleWork(options.mode);
    say(QStringLiteral("READY"));
    const int code = app.exec();
    say(QStringLiteral("LOOP ENDED"));
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    if (hasArgument(argc, argv, "--gate")) {
        std::string line;
        std::getline(std::cin, line);
    }
    Options options;
    options.name = nameArgument(argc, argv);
    MiscCommon::prepareEnvironment(options.name);

    ToolCommandLine commandLine(options.name.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    commandLine.addQuitSwitch();
    TCLAP::CmdLine &parser = commandLine.cmdLine();
    TCLAP::ValueArg<std::string> name("", "name", "Tool name played", false, "vxTestTool", "name", parser);
    TCLAP::ValueArg<int> instance("", "instance", "Instance number", false, -1, "number", parser);
    TCLAP::SwitchArg quiet("", "quiet", "Register quietly", parser, false);
    TCLAP::SwitchArg gate("", "gate", "Wait for a line on stdin first", parser, false);
    TCLAP::SwitchArg registration("", "register", "Register on the session bus", parser, false);
    TCLAP::UnlabeledValueArg<std::string> mode(
        "mode", "serve, block, crash-segv, crash-abort, crash-stopping, env", false, "serve", "mode", parser);
    switch (commandLine.parse()) {
    case ToolCommandLine::QuitRequested:
        return MiscCommon::killRunningInstance(options.name) ? 0 : 1;
    case ToolCommandLine::VersionPrinted:
        return 0;
    default:
        break;
    }
    options.mode = QString::fromStdString(mode.getValue());
    options.instance = instance.getValue();
    options.quiet = quiet.getValue();
    options.registerService = registration.getValue();
    if (options.mode == QLatin1String("env"))
        return reportEnvironment();
    return serve(options, commandLine.argc(), commandLine.argv());
}
