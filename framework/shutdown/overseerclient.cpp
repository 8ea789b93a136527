#include "framework/shutdown/overseerclient.h"

#include "framework/dbus/dbusutils.h"

#include <QDBusInterface>
#include <QGlobalStatic>

namespace {

Q_GLOBAL_STATIC(OverseerClient, globalClient)

const char overseerName[] = "com.quillmoor.tools.vxOverseer";

} // namespace

OverseerClient::OverseerClient()
    : m_interface(new QDBusInterface(QLatin1String(overseerName), QStringLiteral("/"),
                                     QLatin1String(overseerName), DBusUtils::sessionBus()))
{ }

OverseerClient::~OverseerClient() { m_interface->deleteLater(); }

void OverseerClient::restartTool(const QString &toolName)
{
    m_interface->asyncCall(QStringLiteral("restartTool"), toolName);
}

OverseerClient *globalOverseerClient() { return globalClient.isDestroyed() ? nullptr : globalClient(); }
