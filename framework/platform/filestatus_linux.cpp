/*
 * Fills a FileStatus from fstat on the object's descriptor, returning ERROR_INVALID_HANDLE for a
 * closed object or the mapped errno; status is written only on success.
 */
#include "framework/platform/filestatus.h"

#include "framework/platform/fileobject_linux_p.h"

#include <cerrno>
#include <sys/stat.h>

namespace Platform {

std::uint32_t fileStatus(const FileObject &object, FileStatus &status)
{
    if (!object.isOpen())
        return ERROR_INVALID_HANDLE;
    struct stat info;
    if (::fstat(static_cast<int>(object.handle()), &info) != 0)
        return errorFromErrno(errno);
    // Anything that is neither a directory nor a regular file, such as a pipe, socket or device,
    // is reported as Other.
    status.type = S_ISDIR(info.st_mode) ? FileObjectType::Directory
        : S_ISREG(info.st_mode)         ? FileObjectType::RegularFile
                                        : FileObjectType::Other;
    status.size = std::uint64_t(info.st_size);
    status.links = std::uint32_t(info.st_nlink);
    return ERROR_SUCCESS;
}

} // namespace Platform
