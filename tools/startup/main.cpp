/*
 * Entry point of the startup tool: it parses the command line, where the quit switch exits with
 * killRunningInstance's result instead, then sets up configuration and logging, disables the
 * foreground lock and runs the event loop for a fixed time.
 */
#include "config/config.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"
#include "framework/logging/logger.h"
#include "framework/logging/loggercore.h"
#include "tools/startup/foregroundlock.h"
#include "tools/startup/startupconfig.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Five seconds of event loop after the foreground lock is set.
const int runTimeMs = 5000;

} // namespace

int main(int argc, char *argv[])
{
    const QString toolName = MiscCommon::toolName(QStringLiteral("Startup"));
    MiscCommon::prepareEnvironment(toolName);

    ToolCommandLine commandLine(toolName.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    commandLine.addQuitSwitch();
    // Startup runs on after printing its short version.
    if (commandLine.parse() == ToolCommandLine::QuitRequested)
        return MiscCommon::killRunningInstance(toolName) ? 0 : 1;

    const QString version = QString::fromLatin1(ToolIdentity::frameworkVersion);
    ToolIdentity::apply(toolName);

    QCoreApplication app(commandLine.argc(), commandLine.argv());
    Config::init(QStringLiteral("Startup"), new StartupConfig);
    Logger::init(toolName, version, false, Logger::Debug, LoggerCore::StdOut);

    disableForegroundLock();
    // A precise timer: a coarse one may fire up to 5% early.
    QTimer::singleShot(runTimeMs, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    // The exit code is 0 whatever exec returned.
    return 0;
}
