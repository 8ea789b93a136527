#include "config/config.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"
#include "framework/dbus/dbusutils.h"
#include "framework/logging/logger.h"
#include "framework/shutdown/shutdownhelper.h"
#include "tools/deskhand/dbuscmdproxy.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMain, "main")

namespace {

// Registers the service and the command object, then runs until a stop request.
int runOnBus(const QString &toolName, QCoreApplication &app)
{
    if (!DBusUtils::registerService(toolName, &app, false, -1)) {
        // Arms the forced exit too, so that nothing can keep a failed instance alive.
        if (ShutdownHelper *helper = ShutdownHelper::instance())
            helper->quit();
        return 1;
    }
    DBusCmdProxy commandObject(&app);
    if (!DBusUtils::registerObject(&commandObject, QStringLiteral("/Cmd"), QString()))
        qCCritical(lcMain) << "Failed to add file access object on the bus";
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const QString toolName = MiscCommon::toolName(QStringLiteral("Deskhand"));
    MiscCommon::prepareEnvironment(toolName);

    ToolCommandLine commandLine(toolName.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    commandLine.addQuitSwitch();
    switch (commandLine.parse()) {
    case ToolCommandLine::QuitRequested:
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
    return runOnBus(toolName, app);
}
