#pragma once

#include <string>

struct stat;

namespace Platform {

// open(2) for a name that may lie below a root: the descriptor, or -1 with errno set. Below a
// root no link is followed at any depth (ELOOP), and a root that cannot be trusted fails the
// call as a link does; outside every root the name is opened as openTrusted opens it. Safe to
// call from any thread.
int openBeneathRoots(const char *path, int flags, unsigned mode);

// open(2) for a name outside the roots, walked part by part as a root is: a link is followed only
// where nobody but the administrator or this process's user could have made it or redirected the
// way to it (ELOOP otherwise); so is one in the last part, unless flags hold O_NOFOLLOW.
int openTrusted(const char *path, int flags, unsigned mode);

// lstat(2) for a name that may lie below a root: the object under the name itself, a link
// included, reached as openBeneathRoots reaches it. A name directly in its root costs a single
// fstatat on the root's descriptor.
int statBeneathRoots(const char *path, struct stat *info);

// Creates the directory path with mode (and those missing above it), each one relative to the
// descriptor of its parent, and returns an O_PATH descriptor of the directory under the name,
// or -1 with errno set: ELOOP for a link at any depth, ENOTDIR for another object in place of
// a parent, EEXIST for one under the name itself. A directory already there is opened.
int makeDirectoryBeneathRoots(const char *path, unsigned mode);

// An O_PATH descriptor of the directory that holds path, opened as openBeneathRoots opens a
// name, and the last part of path in name; -1 with errno set (EINVAL for a path without one).
int openParentBeneathRoots(const char *path, std::string &name);

// The directory part of path, "." for a name without one and "/" for one directly in the root
// directory, and the last part in name; path is taken as it stands.
std::string parentOf(const std::string &path, std::string &name);

// Tests: walk the parts with openat(O_NOFOLLOW) as on a kernel without openat2.
void setComponentWalkForced(bool forced);

} // namespace Platform
