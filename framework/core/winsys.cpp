#include "framework/core/winsys.h"

namespace WinSys {

void grantUsersFullAccess(const QString &path)
{
    // Placeholder until the access-list layer lands.
    Q_UNUSED(path);
}

} // namespace WinSys
