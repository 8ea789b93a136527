/*
 * Prepares a tool's process before it runs. It suppresses the general-protection-fault error box,
 * points D-Bus at a local TCP session bus when no address is set, adds QTDIR's plugins directory
 * to Qt's library paths, and starts the shutdown helper for the tool.
 */
#include "framework/core/misccommon.h"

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
    // An unset or empty QTDIR adds no path.
    if (qtDir.isEmpty())
        return;
    const QString plugins = QString::fromLocal8Bit(qtDir + "/plugins/");
    QCoreApplication::addLibraryPath(QDir(plugins).absolutePath());
}

} // namespace

void prepareEnvironment(const QString &toolName)
{
    // OR-ing keeps any error mode flags that are already set.
    Platform::setErrorMode(Platform::errorMode() | Platform::SemNoGpFaultErrorBox);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", defaultBusAddress);
    addPluginPath();
    ShutdownHelper::init(toolName);
}

} // namespace MiscCommon
