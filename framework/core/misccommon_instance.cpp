#include "framework/core/misccommon.h"

#include "framework/core/winsys.h"
#include "framework/dbus/dbusutils.h"

// Apart from the environment: a tool without the quit switch (Pictor) links neither this nor the
// access-rights code that the process helpers share a source with.
namespace MiscCommon {

bool killRunningInstance(const QString &toolName)
{
    const QString service = QStringLiteral("com.quillmoor.tools.") + toolName;
    if (!DBusUtils::isServiceRegistered(service))
        return true;
    // The bus's word is checked against the process itself: another user's connection may name a
    // pid that has passed to any process by now.
    const QDBusConnection bus = DBusUtils::sessionBus();
    const QString owner = DBusUtils::trustedServiceOwner(service, bus);
    const qint64 pid = owner.isEmpty() ? -1 : DBusUtils::servicePidOnConnection(owner, bus);
    if (pid <= 0
        || !WinSys::terminateProcessOf(static_cast<quint32>(pid), DBusUtils::connectionUser(owner, bus))) {
        qCCritical(lcMiscCommon) << "Unable to get pid of running DBus service '" << service << "'.";
        return false;
    }
    return true;
}

} // namespace MiscCommon
