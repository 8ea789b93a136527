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

void OverseerClient::restartTool(const QString &toolName)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QLatin1String(overseerName), QStringLiteral("/"),
                                         QLatin1String(overseerName), QStringLiteral("restartTool"));
    call << toolName;
    DBusUtils::sessionBus().asyncCall(call);
}

OverseerClient *globalOverseerClient() { return globalClient.isDestroyed() ? nullptr : globalClient(); }
