#include "framework/platform/databasefile.h"

#include <cerrno>

namespace Platform {

namespace {

int unsupported()
{
    errno = ENOSYS;
    return -1;
}

} // namespace

int openDatabaseFile(const char *, int, int) { return unsupported(); }

int statDatabaseName(const char *, struct stat *) { return unsupported(); }

int lstatDatabaseName(const char *, struct stat *) { return unsupported(); }

} // namespace Platform
