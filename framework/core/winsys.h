#pragma once

#include <QString>

// Operating-system services the framework takes from the platform layer.
namespace WinSys {

void grantUsersFullAccess(const QString &path);
bool terminateProcess(quint32 pid);

} // namespace WinSys
