#pragma once

#include "framework/platform/fileobject.h"

#include <cstdint>

namespace Platform {

// What an opened object is, read through its handle rather than its name.
struct FileStatus
{
    FileObjectType type = FileObjectType::Other;
    std::uint64_t size = 0;
    // Names the object has in the file system; a regular file with more than one can be reached
    // by a name someone else made.
    std::uint32_t links = 0;
};

std::uint32_t fileStatus(const FileObject &object, FileStatus &status);

} // namespace Platform
