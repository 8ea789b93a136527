#pragma once

struct stat;

namespace Platform {

// The system calls through which SQLite reaches its own files by name (the database, its
// journals and shared memory, and the directory it synchronises), with the arguments and results
// of the calls they replace. Every name goes through the resolver (resolver.h) and no link in its
// last part is followed.
//
// Linux only, for the unix VFS's system calls; Windows has no such calls to replace and fails
// every call with ENOSYS.

// open(2): a FIFO is never waited on, and anything but a directory or a regular file with a
// single link fails to open (errno ELOOP for a link, EPERM otherwise), as a file that cannot be
// opened.
int openDatabaseFile(const char *path, int flags, int mode);

// stat(2) of the object under the name itself; ELOOP for a link.
int statDatabaseName(const char *path, struct stat *info);

// lstat(2) as SQLite's name resolution asks it, which follows every link it finds before opening:
// a link reads as a regular file, so the name stays as written and the resolver alone decides
// which links are followed.
int lstatDatabaseName(const char *path, struct stat *info);

// access(2) of the object under the name itself; ELOOP for a link.
int accessDatabaseName(const char *path, int mode);

// unlink(2), mkdir(2), rmdir(2) and readlink(2) of the entry in the directory that the resolver
// reaches; a link in the last part is removed or read itself, never followed.
int unlinkDatabaseName(const char *path);
int makeDatabaseDirectory(const char *path, unsigned mode);
int removeDatabaseDirectory(const char *path);
long readDatabaseLink(const char *path, char *buffer, unsigned long size);

} // namespace Platform
