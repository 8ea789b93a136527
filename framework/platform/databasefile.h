#pragma once

namespace Platform {

// The open(2) that SQLite's own opens go through (the database, its journals and shared memory,
// and the directory it synchronises), with open(2)'s arguments and results: a link is never
// followed, a FIFO never waited on, and anything but a directory or a regular file with a single
// link fails to open (errno ELOOP for a link, EPERM otherwise), as a file that cannot be opened.
//
// Linux only, for the unix VFS's "open" system call; Windows has no such call to replace and
// fails every call with ENOSYS.
int openDatabaseFile(const char *path, int flags, int mode);

} // namespace Platform
