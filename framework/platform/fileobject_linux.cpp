/*
 * Implements FileObject on Linux with descriptors. The by-name opens go through openChecked, which
 * opens with O_NOFOLLOW beneath the roots, or through a parent that is not a link. adoptChecked
 * then checks the descriptor with fstat before a FileObject takes it over. The In variants open
 * with openat relative to a directory object's descriptor, after isEntryName has refused anything
 * but a single name part. Status, permissions and writability are read from the open descriptor or
 * its /proc path, not from the name again, and errno values become the platform's error codes
 * through errorFromErrno.
 */
#include "framework/platform/fileobject.h"

#include "framework/platform/fileobject_linux_p.h"
#include "framework/platform/resolver.h"
#include "framework/platform/resolver_linux_p.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

// Only directories and regular files get a type of their own; links, FIFOs, sockets and devices
// all map to Other.
FileObjectType typeOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileObjectType::Directory;
    if (S_ISREG(mode))
        return FileObjectType::RegularFile;
    return FileObjectType::Other;
}

// Outside the roots: the directory part, reached by the resolver's trust rule, must not be a link
// either.
int openWithLinkFreeParent(const std::string &path, int flags, mode_t mode)
{
    std::string name;
    const std::string parentPath = parentOf(path, name);
    const Descriptor parent(
        openTrusted(parentPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!parent.isOpen()) {
        // A non-directory in the parent's place is reported as ELOOP, which openChecked turns into
        // ErrorCantAccessFile just as it does for a link.
        errno = errno == ENOTDIR ? ELOOP : errno;
        return -1;
    }
    return ::openat(parent.fd(), name.c_str(), flags, mode);
}

// The object under the descriptor opened, when it is no link and, with regularOnly, a regular
// file; the descriptor is closed otherwise, with the error to report.
std::uint32_t adoptChecked(Descriptor opened, bool regularOnly, FileObject &object)
{
    struct stat info;
    // fstat reads the object actually opened, so a name swapped after the open cannot change what
    // is checked.
    if (::fstat(opened.fd(), &info) != 0)
        return errorFromErrno(errno);
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so this type check is what
    // refuses it.
    if (S_ISLNK(info.st_mode) || (regularOnly && !S_ISREG(info.st_mode)))
        return ErrorCantAccessFile;
    object = adoptedObject(std::move(opened), typeOf(info.st_mode));
    return ErrorSuccess;
}

// Opens path with flags (O_NOFOLLOW among them) and accepts it only when it is not a link and,
// with regularOnly, a regular file. With linkFreeParent the directory holding it must not be a
// link either, which below a root holds for every part anyway.
std::uint32_t openChecked(const std::string &path, int flags, mode_t mode, bool regularOnly,
                          FileObject &object, bool linkFreeParent = false)
{
    // object is closed first, so after any failure the caller holds nothing open.
    object.close();
    const bool byParent = linkFreeParent && !isBelowRoot(path);
    int fd = -1;
    // A signal arriving during the open makes it retry instead of reporting a failure.
    do {
        fd = byParent ? openWithLinkFreeParent(path, flags | O_NOFOLLOW | O_CLOEXEC, mode)
                      : openBeneathRoots(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ELOOP ? ErrorCantAccessFile : errorFromErrno(errno);
    return adoptChecked(Descriptor(fd), regularOnly, object);
}

bool isEntryName(const std::string &name)
{
    // Only one path part passes: an empty name, ".", ".." or anything holding a slash would name
    // the directory itself or reach out of it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int directoryDescriptor(const FileObject &directory)
{
    return directory.type() == FileObjectType::Directory ? descriptorOf(directory) : -1;
}

// openat with O_NOFOLLOW in an opened directory, accepted as openChecked accepts an object.
std::uint32_t openInChecked(const FileObject &directory, const std::string &name, int flags, mode_t mode,
                            bool regularOnly, FileObject &object)
{
    object.close();
    if (!isEntryName(name) || directoryDescriptor(directory) < 0)
        return ErrorInvalidParameter;
    int fd = -1;
    do {
        fd = ::openat(directoryDescriptor(directory), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errorFromErrno(errno);
    const std::uint32_t error = adoptChecked(Descriptor(fd), regularOnly, object);
    // Every failed check, an fstat error included, is reported as ErrorCantAccessFile here,
    // whereas openChecked passes the fstat error through.
    return error == ErrorSuccess ? error : ErrorCantAccessFile;
}

std::uint32_t statusOf(const FileObject &object, struct stat &info)
{
    if (!object.isOpen())
        return ErrorInvalidHandle;
    return ::fstat(descriptorOf(object), &info) == 0 ? ErrorSuccess : errorFromErrno(errno);
}

std::int64_t milliseconds(const struct timespec &time)
{
    // The sub-millisecond part is dropped: 5 s and 999999999 ns give 5999 ms.
    return std::int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

} // namespace

std::uint32_t errorFromErrno(int error)
{
    // ENXIO, which a non-blocking open of a FIFO for writing returns when it has no reader, maps
    // to ErrorCantAccessFile just as a link does. Any errno not listed becomes ErrorGenFailure.
    switch (error) {
    case ENOENT:
        return ErrorFileNotFound;
    case ENOTDIR:
        return ErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorAccessDenied;
    case ENOMEM:
        return ErrorNotEnoughMemory;
    case ENOTSUP:
        return ErrorNotSupported;
    case EEXIST:
        return ErrorFileExists;
    case ELOOP:
    case ENXIO:
        return ErrorCantAccessFile;
    case EINVAL:
    case ENAMETOOLONG:
        return ErrorInvalidParameter;
    default:
        return ErrorGenFailure;
    }
}

FileObject adoptedObject(Descriptor descriptor, FileObjectType type)
{
    return FileObject(descriptor.release(), type);
}

int FileObject::releaseDescriptor() { return static_cast<int>(std::exchange(m_handle, invalidHandle)); }

void FileObject::close() { Descriptor(releaseDescriptor()).reset(); }

std::uint32_t openFileObject(const std::string &path, FileObject &object)
{
    // O_PATH opens without read access and without side effects (no blocking on a FIFO, no
    // device open); with O_NOFOLLOW it yields the link itself, which is refused.
    return openChecked(path, O_PATH, 0, false, object);
}

std::uint32_t openFileForReading(const std::string &path, FileObject &object)
{
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOCTTY keeps a terminal from becoming
    // the controlling one; only a regular file is accepted afterwards.
    return openChecked(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, true, object);
}

std::uint32_t openFileForAppending(const std::string &path, FileObject &object)
{
    // 0666 is narrowed by the umask when the file is created; linkFreeParent also refuses a link
    // in place of the holding directory outside the roots.
    std::uint32_t error
        = openChecked(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666, true, object, true);
    // The foreign test runs on the opened descriptor; a file just created has one link and passes.
    if (error == ErrorSuccess && isForeignObject(object)) {
        object.close();
        error = ErrorCantAccessFile;
    }
    if (error == ErrorSuccess) {
        // Non-blocking only to keep a planted FIFO from stalling the open.
        const int flags = ::fcntl(descriptorOf(object), F_GETFL);
        ::fcntl(descriptorOf(object), F_SETFL, flags & ~O_NONBLOCK);
    }
    return error;
}

std::uint32_t openFileForOverwriting(const std::string &path, FileObject &object)
{
    // O_TRUNC would empty whatever stands there before it is checked.
    const std::uint32_t error = openChecked(path, O_WRONLY | O_NONBLOCK | O_NOCTTY, 0, true, object);
    if (error != ErrorSuccess)
        return error;
    // The link count is checked before any byte is removed, so a refused file keeps its content.
    if (isForeignObject(object)) {
        object.close();
        return ErrorCantAccessFile;
    }
    const int fd = descriptorOf(object);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::ftruncate(fd, 0) != 0) {
        const int truncateError = errno;
        object.close();
        return errorFromErrno(truncateError);
    }
    return ErrorSuccess;
}

std::uint32_t createNewFile(const std::string &path, FileObject &object)
{
    // O_CREAT with O_EXCL fails with EEXIST on any existing name, a dangling link included, so
    // nothing is ever created through a link.
    return openChecked(path, O_WRONLY | O_CREAT | O_EXCL, 0666, true, object);
}

std::uint32_t createDirectoryObject(const std::string &path, FileObject &directory)
{
    directory.close();
    Descriptor made(makeDirectoryBeneathRoots(path.c_str(), 0777));
    if (!made.isOpen())
        return errorFromErrno(errno);
    directory = adoptedObject(std::move(made), FileObjectType::Directory);
    return ErrorSuccess;
}

std::uint32_t fileObjectStatus(const FileObject &object, FileObjectStatus &status)
{
    struct stat info;
    if (const std::uint32_t error = statusOf(object, info))
        return error;
    status.type = typeOf(info.st_mode);
    status.linkCount = info.st_nlink;
    status.size = std::uint64_t(info.st_size);
    status.volume = info.st_dev;
    status.index = info.st_ino;
    status.modifiedMsecs = milliseconds(info.st_mtim);
    return ErrorSuccess;
}

bool isWritable(const FileObject &object)
{
    // access() on the descriptor's /proc path checks the process's real IDs against the object
    // opened, not against a name that may point elsewhere by now.
    return object.isOpen() && ::access(descriptorPath(object).c_str(), W_OK) == 0;
}

std::uint32_t filePermissions(const FileObject &object, unsigned &permissions)
{
    struct stat info;
    if (const std::uint32_t error = statusOf(object, info))
        return error;
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type
    // bits.
    permissions = info.st_mode & 07777;
    return ErrorSuccess;
}

std::uint32_t setFilePermissions(const FileObject &object, unsigned permissions)
{
    if (!object.isOpen())
        return ErrorInvalidHandle;
    // Permissions of a regular file with more than one link are never changed, whoever owns it.
    if (isForeignObject(object))
        return ErrorCantAccessFile;
    // fchmod refuses O_PATH descriptors; the descriptor's /proc entry names the same object.
    if (::chmod(descriptorPath(object).c_str(), permissions & 07777) != 0)
        return errorFromErrno(errno);
    return ErrorSuccess;
}

std::uint32_t openParentDirectory(const std::string &path, FileObject &directory, std::string &name)
{
    directory.close();
    Descriptor parent(openParentBeneathRoots(path.c_str(), name));
    if (!parent.isOpen())
        return errno == ENOENT ? ErrorPathNotFound : errorFromErrno(errno);
    struct stat info;
    // What the resolver opened must be a directory; anything else, or a failed fstat, is refused.
    if (::fstat(parent.fd(), &info) != 0 || !S_ISDIR(info.st_mode))
        return ErrorCantAccessFile;
    directory = adoptedObject(std::move(parent), FileObjectType::Directory);
    return ErrorSuccess;
}

std::uint32_t createNewFileIn(const FileObject &directory, const std::string &name, FileObject &file)
{
    return openInChecked(directory, name, O_WRONLY | O_CREAT | O_EXCL, 0666, true, file);
}

std::uint32_t openFileObjectIn(const FileObject &directory, const std::string &name, FileObject &object)
{
    return openInChecked(directory, name, O_PATH, 0, false, object);
}

std::uint32_t openFileForReadingIn(const FileObject &directory, const std::string &name, FileObject &file)
{
    return openInChecked(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, true, file);
}

std::uint32_t removeFileIn(const FileObject &directory, const std::string &name,
                           const FileObjectStatus &object)
{
    if (!isEntryName(name) || directoryDescriptor(directory) < 0)
        return ErrorInvalidParameter;
    struct stat named;
    // AT_SYMLINK_NOFOLLOW reads the entry itself, so a link in the name's place reports its own
    // device and inode, which differ from the object's.
    if (::fstatat(directoryDescriptor(directory), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errorFromErrno(errno);
    // A name that now stands for another object is reported as gone and left in place.
    if (named.st_dev != object.volume || named.st_ino != object.index)
        return ErrorFileNotFound;
    // Linux removes by name only: the directory is held, so at worst an entry swapped in between
    // these two calls goes, never an object elsewhere.
    if (::unlinkat(directoryDescriptor(directory), name.c_str(), 0) != 0)
        return errorFromErrno(errno);
    return ErrorSuccess;
}

std::uint32_t renameFileIn(const FileObject &directory, const std::string &source, const std::string &target)
{
    if (!isEntryName(source) || !isEntryName(target) || directoryDescriptor(directory) < 0)
        return ErrorInvalidParameter;
    const int fd = directoryDescriptor(directory);
    if (::renameat(fd, source.c_str(), fd, target.c_str()) != 0)
        return errorFromErrno(errno);
    return ErrorSuccess;
}

} // namespace Platform
