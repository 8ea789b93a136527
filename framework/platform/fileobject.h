#pragma once

#include "framework/platform/lasterror.h"

#include <cstdint>
#include <string>

namespace Platform {

// A link (a reparse point on Windows) or an object of a kind the call cannot use stands under
// the name.
constexpr std::uint32_t ErrorCantAccessFile = 1920;
constexpr std::uint32_t ErrorFileExists = 80;

enum class FileObjectType { Directory, RegularFile, Other };

// A file object opened once by name without following a link in the name's last part. Whatever
// is done through it happens to that object, even when someone replaces the name meanwhile.
//
// Linux: a descriptor (O_PATH for openFileObject). Windows: a HANDLE opened with
// FILE_FLAG_OPEN_REPARSE_POINT and FILE_FLAG_BACKUP_SEMANTICS; a path that is not valid UTF-8
// names nothing there and is refused with ERROR_NO_UNICODE_TRANSLATION (1113).
class FileObject
{
public:
    FileObject() = default;
    FileObject(std::intptr_t handle, FileObjectType type);
    ~FileObject();
    FileObject(FileObject &&other) noexcept;
    FileObject &operator=(FileObject &&other) noexcept;
    FileObject(const FileObject &) = delete;
    FileObject &operator=(const FileObject &) = delete;

    bool isOpen() const { return m_handle != invalidHandle; }
    FileObjectType type() const { return m_type; }
    std::intptr_t handle() const { return m_handle; }

    // Hands the object over as a C run-time descriptor that the caller closes from then on;
    // -1 when nothing is open.
    int releaseDescriptor();
    void close();

    static constexpr std::intptr_t invalidHandle = -1;

private:
    std::intptr_t m_handle = invalidHandle;
    FileObjectType m_type = FileObjectType::Other;
};

// Every by-name call below takes a name below one of the roots through the resolver
// (resolver.h): no link is followed at any depth there.

// Opens whatever stands under path for reading and changing its access rights and permissions,
// without reading or writing its content. ErrorFileNotFound or ErrorPathNotFound when
// nothing is there; ErrorCantAccessFile for a link.
std::uint32_t openFileObject(const std::string &path, FileObject &object);

// Opens the regular file under path for reading; a link or another kind of object is refused
// with ErrorCantAccessFile.
std::uint32_t openFileForReading(const std::string &path, FileObject &object);

// Opens the regular file under path for appending, creating it when nothing is there; a link
// or another kind of object, a link in place of the directory that holds it, or a foreign
// object (see isForeignObject) is refused with ErrorCantAccessFile.
std::uint32_t openFileForAppending(const std::string &path, FileObject &object);

// Opens the regular file under path for writing and empties it, only once the object opened
// is known to be a regular file of one link; a link, another kind of object or a foreign object
// (see isForeignObject) is refused with ErrorCantAccessFile and left as it was.
std::uint32_t openFileForOverwriting(const std::string &path, FileObject &object);

// Creates a new regular file for writing, with the rights a new file gets by default;
// ErrorFileExists when anything, a link included, has the name already.
std::uint32_t createNewFile(const std::string &path, FileObject &object);

// Creates the directory path (and those missing above it, each relative to its parent's
// handle) and opens it as openFileObject does; a directory already there is opened.
// ErrorCantAccessFile for a link at any depth, ErrorFileExists for another kind of object
// under the name, ErrorPathNotFound for one in place of a parent.
std::uint32_t createDirectoryObject(const std::string &path, FileObject &directory);

struct FileObjectStatus
{
    FileObjectType type = FileObjectType::Other;
    std::uint64_t linkCount = 0;
    std::uint64_t size = 0;
    // Which object it is: two objects with the same volume and index are one.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    // The last change of the content, in milliseconds since 1970 (UTC).
    std::int64_t modifiedMsecs = 0;
};

// What the object opened is, read from the object itself.
std::uint32_t fileObjectStatus(const FileObject &object, FileObjectStatus &status);

// Whether the object may be someone else's file linked in under the name: a regular file with
// more than one link. Its owner alone makes no object foreign: another user's file with one link
// was put there by that user. Permissions and access lists of a foreign object are never changed
// (ErrorCantAccessFile); an object whose status cannot be read counts as one.
bool isForeignObject(const FileObject &object);

// Whether the process may write to the object (its content, or entries of a directory), as the
// system's access check says: Linux the permission bits and ACL, Windows the access list and, for a
// file, the read-only attribute, which says nothing about a directory's entries.
bool isWritable(const FileObject &object);

// Permission bits in the POSIX form (0644 and the like). Windows has only the read-only
// attribute, which keeps everyone from writing: it reads as 0555 when set and 0777 when not, and
// setting permissions sets it exactly when the owner's write bit (0200) is clear. setFilePermissions
// refuses a foreign object.
std::uint32_t filePermissions(const FileObject &object, unsigned &permissions);
std::uint32_t setFilePermissions(const FileObject &object, unsigned permissions);

// Entries of a directory opened once: whatever is created, opened, renamed or removed below is
// an entry of that very directory, even when its name has been swapped for a link meanwhile. A
// name there is one part (no separator, not "." or ".."), else ErrorInvalidParameter; a link
// under it is never followed (ErrorCantAccessFile where something is to be opened).

// Opens the directory that holds path, through the resolver as every by-name call does, and
// gives the last part of path in name.
std::uint32_t openParentDirectory(const std::string &path, FileObject &directory, std::string &name);

// As createNewFile, in directory.
std::uint32_t createNewFileIn(const FileObject &directory, const std::string &name, FileObject &file);

// As openFileObject and openFileForReading, in directory.
std::uint32_t openFileObjectIn(const FileObject &directory, const std::string &name, FileObject &object);
std::uint32_t openFileForReadingIn(const FileObject &directory, const std::string &name, FileObject &file);

// Removes the entry name of directory, but only while it still names the object whose status was
// read (the same volume and index); ErrorFileNotFound when the name is gone or names another
// object by now.
std::uint32_t removeFileIn(const FileObject &directory, const std::string &name,
                           const FileObjectStatus &object);

// Renames the entry source of directory to target in the same directory, in one step; whatever
// stood under target, a link included, is replaced and never followed.
std::uint32_t renameFileIn(const FileObject &directory, const std::string &source, const std::string &target);

} // namespace Platform
