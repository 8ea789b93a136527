#include "framework/core/winsys.h"

#include "framework/platform/process.h"

namespace WinSys {

void grantUsersFullAccess(const QString &path)
{
    // Placeholder until the access-list layer lands.
    Q_UNUSED(path);
}

bool terminateProcess(quint32 pid)
{
    return Platform::openProcess(pid) && Platform::terminateProcess(pid, 0);
}

} // namespace WinSys
