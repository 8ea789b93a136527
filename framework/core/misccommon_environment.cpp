#include "framework/core/misccommon.h"

#include "framework/core/winsys.h"
#include "framework/dbus/dbusutils.h"
#include "framework/platform/process.h"
#include "framework/shutdown/shutdownhelper.h"

#include <QCoreApplication>
#include <QDir>

namespace MiscCommon {

namespace {

const char defaultBusAddress[] = "tcp:host=localhost,port=8245,family=ipv4";

void addPluginPath()
{
    const QByteArray qtDir = qgetenv("QTDIR");
    if (qtDir.isEmpty())
        return;
    const QString plugins = QString::fromLocal8Bit(qtDir + "/plugins/");
    QCoreApplication::addLibraryPath(QDir(plugins).absolutePath());
}

} // namespace

void prepareEnvironment(const QString &toolName)
{
    Platform::setErrorMode(Platform::errorMode() | Platform::SemNoGpFaultErrorBox);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", defaultBusAddress);
    addPluginPath();
    ShutdownHelper::init(toolName);
}

bool killRunningInstance(const QString &toolName)
{
    const QString service = QStringLiteral("com.quillmoor.tools.") + toolName;
    if (!DBusUtils::isServiceRegistered(service))
        return true;
    const qint64 pid = DBusUtils::servicePid(service);
    if (pid <= 0) {
        qCCritical(lcMiscCommon) << "Unable to get pid of running DBus service '" << service << "'.";
        return false;
    }
    return WinSys::terminateProcess(static_cast<quint32>(pid));
}

} // namespace MiscCommon
