/*
 * Deskhand's entry point. Naming and the environment come before parsing, so a quit request or a
 * printed version ends the process before any application, config or logger exists. Otherwise it
 * builds the application from the parsed arguments, sets up config, logging and directories, and
 * hands over to the bus loop.
 */
#include "config/config.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"
#include "framework/logging/logger.h"
#include "tools/deskhand/deskhandbus.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    const QString toolName = MiscCommon::toolName(QStringLiteral("Deskhand"));
    MiscCommon::prepareEnvironment(toolName);

    ToolCommandLine commandLine(toolName.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    commandLine.addQuitSwitch();
    switch (commandLine.parse()) {
    case ToolCommandLine::QuitRequested:
        // Exit 1 when killRunningInstance reports failure, which the tests expect when the
        // instance's pid is unknown over a TCP bus.
        return MiscCommon::killRunningInstance(toolName) ? 0 : 1;
    case ToolCommandLine::VersionPrinted:
        return 0;
    default:
        break;
    }

    ToolIdentity::apply(toolName);
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    Config::init(QStringLiteral("Deskhand"), nullptr);
    Logger::init(toolName, QString::fromLatin1(ToolIdentity::frameworkVersion), false, Logger::Debug, 0);
    MiscCommon::checkAndCreateDirectories(toolName);
    return DeskhandBus::run(toolName, app);
}
