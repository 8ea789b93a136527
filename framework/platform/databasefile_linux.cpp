/*
 * Implements SQLite's file system calls on Linux through the resolver's root-bounded lookups
 * rather than the plain path. Calls on the object itself open or stat it without following a final
 * link and refuse links with ELOOP. Calls on an entry open its parent directory and act on the
 * last part with the *at variants, so a final link is removed or read, never followed. Failures
 * return -1 with errno set, as the system calls do.
 */
#include "framework/platform/databasefile.h"

#include "framework/platform/descriptor_linux_p.h"
#include "framework/platform/resolver_linux_p.h"

#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Only a directory or a regular file with exactly one link passes; a second hard link, a FIFO, a
// device or a socket fails.
bool usable(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink == 1);
}

int linkRefused()
{
    errno = ELOOP;
    return -1;
}

} // namespace

int openDatabaseFile(const char *path, int flags, int mode)
{
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW fails it on a final link; a
    // failed open returns -1 with the resolver's errno.
    Descriptor opened(openBeneathRoots(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, unsigned(mode)));
    if (!opened.isOpen() || usable(opened.fd()))
        return opened.release();
    // The destructor closes the refused descriptor but keeps errno, so EPERM survives.
    errno = EPERM;
    return -1;
}

// SQLite asks this at every read transaction, for the hot journal.
int statDatabaseName(const char *path, struct stat *info)
{
    if (statBeneathRoots(path, info) != 0)
        return -1;
    // The entry itself was stat'ed, so a link is refused here rather than followed.
    if (S_ISLNK(info->st_mode)) {
        errno = ELOOP;
        return -1;
    }
    return 0;
}

int lstatDatabaseName(const char *path, struct stat *info)
{
    const int result = statBeneathRoots(path, info);
    if (result == 0 && S_ISLNK(info->st_mode))
        info->st_mode = (info->st_mode & ~S_IFMT) | S_IFREG;
    return result;
}

int accessDatabaseName(const char *path, int mode)
{
    // O_PATH needs no read permission, so an object the caller cannot read is still reached.
    const Descriptor object(openBeneathRoots(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat info;
    if (object.fd() < 0 || ::fstat(object.fd(), &info) != 0)
        return -1;
    if (S_ISLNK(info.st_mode))
        return linkRefused();
    // The descriptor's /proc entry names the object opened, and access(2) asks about it alone.
    return ::access(descriptorPath(object.fd()).c_str(), mode);
}

int unlinkDatabaseName(const char *path)
{
    std::string name;
    // name receives the last part of path, which the *at call applies to inside the opened
    // directory.
    const Descriptor directory(openParentBeneathRoots(path, name));
    return directory.fd() < 0 ? -1 : ::unlinkat(directory.fd(), name.c_str(), 0);
}

int makeDatabaseDirectory(const char *path, unsigned mode)
{
    std::string name;
    const Descriptor directory(openParentBeneathRoots(path, name));
    return directory.fd() < 0 ? -1 : ::mkdirat(directory.fd(), name.c_str(), mode_t(mode));
}

int removeDatabaseDirectory(const char *path)
{
    std::string name;
    const Descriptor directory(openParentBeneathRoots(path, name));
    return directory.fd() < 0 ? -1 : ::unlinkat(directory.fd(), name.c_str(), AT_REMOVEDIR);
}

long readDatabaseLink(const char *path, char *buffer, unsigned long size)
{
    std::string name;
    const Descriptor directory(openParentBeneathRoots(path, name));
    return directory.fd() < 0 ? -1 : long(::readlinkat(directory.fd(), name.c_str(), buffer, size));
}

} // namespace Platform
