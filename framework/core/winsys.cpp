/*
 * Wraps the platform layer's access-list and process calls for the rest of the framework. Each
 * path overload opens the object by name and passes it to the object overload, so the check or
 * grant acts on that one opened object. Grants report their outcome only through the platform's
 * last error, while a failed open makes a check return false.
 */
#include "framework/core/winsys.h"

#include "framework/core/accessrights.h"
#include "framework/platform/accesslist.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/lasterror.h"
#include "framework/platform/nativepath.h"
#include "framework/platform/process.h"

namespace WinSys {

namespace {

std::uint32_t openByName(const QString &path, Platform::FileObject &object)
{
    return Platform::openFileObject(Platform::nativePath(path.toStdString()), object);
}

} // namespace

bool usersHaveFullAccess(const QString &path)
{
    Platform::FileObject object;
    if (openByName(path, object) != Platform::ErrorSuccess)
        return false;
    return usersHaveFullAccess(object);
}

bool usersHaveFullAccess(const Platform::FileObject &object)
{
    Platform::AccessList list;
    if (Platform::accessListStore().readAccessList(object, list) != Platform::ErrorSuccess)
        list.clear();
    return AccessRights::usersHaveFullAccess(list);
}

bool isUserAnAdmin() { return Platform::accessListStore().isUserAnAdmin(); }

void grantUsersFullAccess(const QString &path)
{
    Platform::FileObject object;
    // Any nonzero open code becomes the last error, and nothing is read or written.
    if (const std::uint32_t error = openByName(path, object)) {
        Platform::setLastError(error);
        return;
    }
    grantUsersFullAccess(object);
}

void grantUsersFullAccess(const Platform::FileObject &object)
{
    Platform::AccessListStore &store = Platform::accessListStore();
    Platform::AccessList list;
    if (const std::uint32_t error = store.readAccessList(object, list)) {
        // A list that could not be read is never replaced.
        Platform::setLastError(error);
        return;
    }
    // The write's own code, success included, is stored, so the last error always reflects this
    // call.
    Platform::setLastError(store.writeAccessList(object, AccessRights::withUsersFullAccess(list)));
}

bool terminateProcess(quint32 pid)
{
    // The process is only terminated after it could be opened; the exit code given is 0.
    return Platform::openProcess(pid) && Platform::terminateProcess(pid, 0);
}

bool terminateProcessOf(quint32 pid, const std::string &user)
{
    std::string program;
    // When this process's program name cannot be read, nothing is terminated and false comes back.
    return Platform::processProgramName(Platform::currentProcessId(), program)
        && Platform::terminateProcessOf(pid, user, program, 0);
}

} // namespace WinSys
