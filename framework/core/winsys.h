#pragma once

#include <QString>

// Operating-system services the framework takes from the platform layer.
namespace WinSys {

bool usersHaveFullAccess(const QString &path);
bool isUserAnAdmin();

// Failures show only in the object's access list afterwards and in Platform::lastError.
void grantUsersFullAccess(const QString &path);
bool terminateProcess(quint32 pid);

} // namespace WinSys
