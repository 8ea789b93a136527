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
    const qint64 pid = DBusUtils::servicePid(service);
    if (pid <= 0) {
        qCCritical(lcMiscCommon) << "Unable to get pid of running DBus service '" << service << "'.";
        return false;
    }
    return WinSys::terminateProcess(static_cast<quint32>(pid));
}

} // namespace MiscCommon
