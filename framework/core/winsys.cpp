#include "framework/core/winsys.h"

#include "framework/core/accessrights.h"
#include "framework/platform/accesslist.h"
#include "framework/platform/lasterror.h"
#include "framework/platform/nativepath.h"
#include "framework/platform/process.h"

namespace WinSys {

namespace {

std::string nativePathOf(const QString &path) { return Platform::nativePath(path.toStdString()); }

} // namespace

bool usersHaveFullAccess(const QString &path)
{
    Platform::AccessList list;
    if (Platform::accessListStore().readAccessList(nativePathOf(path), list) != Platform::ERROR_SUCCESS)
        list.clear();
    return AccessRights::usersHaveFullAccess(list);
}

bool isUserAnAdmin() { return Platform::accessListStore().isUserAnAdmin(); }

void grantUsersFullAccess(const QString &path)
{
    const std::string native = nativePathOf(path);
    Platform::AccessListStore &store = Platform::accessListStore();
    Platform::AccessList list;
    if (const std::uint32_t error = store.readAccessList(native, list)) {
        // A list that could not be read is never replaced.
        Platform::setLastError(error);
        return;
    }
    Platform::setLastError(store.writeAccessList(native, AccessRights::withUsersFullAccess(list)));
}

bool terminateProcess(quint32 pid)
{
    return Platform::openProcess(pid) && Platform::terminateProcess(pid, 0);
}

} // namespace WinSys
