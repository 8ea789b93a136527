#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// Every name below one of the installation's roots (the installation and data roots, the db,
// log, ini and temporary directories) is opened from a descriptor of that root, part by part,
// without following a link at any depth. A root itself is resolved once per path text, the
// first time a name below it is opened; a link among its parts is followed only where nobody
// but the administrator or the process's own user could have made it. A name outside every
// root is walked part by part by that same rule on Linux; on Windows it is opened as given.

// The roots in this system's path form (see nativePath), in any order, so a root that changes
// during the process is resolved anew under its new path.
using ResolverRootSource = std::vector<std::string> (*)();

// A number that moves whenever the texts the source gives may have changed; asked at every
// by-name call, so it must cost far less than the source.
using ResolverRootGeneration = std::uint64_t (*)();

// Installs the function that names the roots; null leaves no roots, so every name is opened
// as given. With a generation the source is asked only when the generation moved, else at every
// by-name call.
void setResolverRootSource(ResolverRootSource source, ResolverRootGeneration generation = nullptr);

// Whether path lies below (or is) one of the roots the source names now.
bool isBelowRoot(const std::string &path);

} // namespace Platform
