#include "framework/shutdown/overseerclient.h"

#include "framework/dbus/dbusutils.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGlobalStatic>

namespace {

Q_GLOBAL_STATIC(OverseerClient, globalClient)

const char overseerName[] = "com.quillmoor.tools.vxOverseer";

} // namespace

// Sent to the watchdog's own connection, and only when the administrator or the tool's user runs
// it: whoever else owns the name would take the request and drop it.
void OverseerClient::restartTool(const QString &toolName)
{
    const QDBusConnection bus = DBusUtils::sessionBus();
    const QString overseer = DBusUtils::trustedServiceOwner(QLatin1String(overseerName), bus);
    if (overseer.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        overseer, QStringLiteral("/"), QLatin1String(overseerName), QStringLiteral("restartTool"));
    call << toolName;
    bus.asyncCall(call);
}

OverseerClient *globalOverseerClient() { return globalClient.isDestroyed() ? nullptr : globalClient(); }
