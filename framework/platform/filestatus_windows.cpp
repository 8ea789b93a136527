/*
 * Fills a FileStatus from GetFileInformationByHandle on the object's handle, returning the Win32
 * error on failure with status left untouched.
 */
#include "framework/platform/filestatus.h"

#include "framework/platform/win32_p.h"

namespace Platform {

std::uint32_t fileStatus(const FileObject &object, FileStatus &status)
{
    if (!object.isOpen())
        return ERROR_INVALID_HANDLE;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(object.handle()), &info))
        return GetLastError();
    // A directory that is also a reparse point counts as Directory because that bit is tested
    // first.
    status.type = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileObjectType::Directory
        : info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT     ? FileObjectType::Other
                                                                   : FileObjectType::RegularFile;
    // Joins the two 32-bit halves: high 1 and low 16 give 4294967312.
    status.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.links = info.nNumberOfLinks;
    return ERROR_SUCCESS;
}

} // namespace Platform
