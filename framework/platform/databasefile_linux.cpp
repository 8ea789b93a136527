#include "framework/platform/databasefile.h"

#include "framework/platform/resolver_linux_p.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

bool usable(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink == 1);
}

} // namespace

int openDatabaseFile(const char *path, int flags, int mode)
{
    const int fd = openBeneathRoots(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, unsigned(mode));
    if (fd < 0 || usable(fd))
        return fd;
    ::close(fd);
    errno = EPERM;
    return -1;
}

// SQLite asks this at every read transaction, for the hot journal.
int statDatabaseName(const char *path, struct stat *info)
{
    if (statBeneathRoots(path, info) != 0)
        return -1;
    if (S_ISLNK(info->st_mode)) {
        errno = ELOOP;
        return -1;
    }
    return 0;
}

int lstatDatabaseName(const char *path, struct stat *info)
{
    const int result = ::lstat(path, info);
    if (result == 0 && S_ISLNK(info->st_mode))
        info->st_mode = (info->st_mode & ~S_IFMT) | S_IFREG;
    return result;
}

} // namespace Platform
