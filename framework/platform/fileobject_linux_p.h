#pragma once

#include "framework/platform/fileobject.h"

#include <cstdint>
#include <string>

namespace Platform {

std::uint32_t errorFromErrno(int error);

// "/proc/self/fd/N": calls that take a name reach the very object behind the descriptor
// through it, an O_PATH one included.
std::string descriptorPath(const FileObject &object);

} // namespace Platform
