#include "framework/platform/databasefile.h"

#include <cerrno>

namespace Platform {

int openDatabaseFile(const char *, int, int)
{
    errno = ENOSYS;
    return -1;
}

} // namespace Platform
