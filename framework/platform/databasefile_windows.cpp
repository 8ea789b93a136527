/*
 * Stands in for the database file calls on Windows, each failing with -1 and errno ENOSYS.
 */
#include "framework/platform/databasefile.h"

#include <cerrno>

namespace Platform {

namespace {

// Shared by every call, so each reports the same error a missing system call would.
int unsupported()
{
    errno = ENOSYS;
    return -1;
}

} // namespace

int openDatabaseFile(const char *, int, int) { return unsupported(); }

int statDatabaseName(const char *, struct stat *) { return unsupported(); }

int lstatDatabaseName(const char *, struct stat *) { return unsupported(); }

int accessDatabaseName(const char *, int) { return unsupported(); }

int unlinkDatabaseName(const char *) { return unsupported(); }

int makeDatabaseDirectory(const char *, unsigned) { return unsupported(); }

int removeDatabaseDirectory(const char *) { return unsupported(); }

long readDatabaseLink(const char *, char *, unsigned long) { return unsupported(); }

} // namespace Platform
