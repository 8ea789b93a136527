#pragma once

#include <QString>

#include <string>

namespace Platform {
class FileObject;
}

// Operating-system services the framework takes from the platform layer.
namespace WinSys {

// By name: the object under path, never what a link there points to.
bool usersHaveFullAccess(const QString &path);
bool usersHaveFullAccess(const Platform::FileObject &object);
bool isUserAnAdmin();

// Failures show only in the object's access list afterwards and in Platform::lastError.
void grantUsersFullAccess(const QString &path);
void grantUsersFullAccess(const Platform::FileObject &object);
bool terminateProcess(quint32 pid);
// As terminateProcess, for a process that runs as user alone and runs this process's own program.
bool terminateProcessOf(quint32 pid, const std::string &user);

} // namespace WinSys
