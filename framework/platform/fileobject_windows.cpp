#include "framework/platform/fileobject.h"
#include "framework/platform/ntfile_windows_p.h"
#include "framework/platform/resolver_windows_p.h"
#include "framework/platform/win32_p.h"

#include <aclapi.h>

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <utility>
#include <vector>

namespace Platform {

namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens path without following a reparse point in its last part; the object opened is the one
// checked, so a name replaced meanwhile changes nothing.
std::uint32_t openChecked(const std::string &path, DWORD access, DWORD disposition, bool regularOnly,
                          FileObject &object)
{
    object.close();
    // Refused here, before the resolver, so that text that is not UTF-8 never names another file.
    if (std::wstring name; !Win32::wide(path, name))
        return GetLastError();
    HANDLE handle = createFileBeneathRoots(path, access, disposition);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : GetLastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return error;
    }
    const bool directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (isLink(handle) || (regularOnly && directory)) {
        CloseHandle(handle);
        return ERROR_CANT_ACCESS_FILE;
    }
    object = FileObject(reinterpret_cast<std::intptr_t>(handle),
                        directory ? FileObjectType::Directory : FileObjectType::RegularFile);
    return ERROR_SUCCESS;
}

std::uint32_t basicInfo(const FileObject &object, FILE_BASIC_INFO &info)
{
    if (!object.isOpen())
        return ERROR_INVALID_HANDLE;
    if (!GetFileInformationByHandleEx(asHandle(object.handle()), FileBasicInfo, &info, sizeof(info)))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Opens the directory that holds a file, refusing a link in its place; the caller closes it.
std::uint32_t openHoldingDirectory(const std::string &path, HANDLE &directory)
{
    directory = INVALID_HANDLE_VALUE;
    std::wstring name;
    if (!Win32::wide(path, name))
        return GetLastError();
    directory
        = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : GetLastError();
    FILE_BASIC_INFO info = {};
    if (!GetFileInformationByHandleEx(directory, FileBasicInfo, &info, sizeof(info)))
        return GetLastError();
    if (isLink(directory))
        return ERROR_CANT_ACCESS_FILE;
    return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

// Whether the process's token is granted the rights on the object by its access list.
bool accessGranted(HANDLE object, DWORD rights)
{
    Win32::LocalMemory descriptor;
    if (GetSecurityInfo(object, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, descriptor.descriptor())
        != ERROR_SUCCESS)
        return false;
    HANDLE processToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &processToken))
        return false;
    const Win32::ScopedHandle process(processToken);
    HANDLE impersonation = nullptr;
    if (!DuplicateToken(processToken, SecurityIdentification, &impersonation))
        return false;
    const Win32::ScopedHandle token(impersonation);
    GENERIC_MAPPING mapping
        = { FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS };
    PRIVILEGE_SET privileges = {};
    DWORD privilegesSize = sizeof(privileges);
    DWORD granted = 0;
    BOOL status = FALSE;
    return AccessCheck(*descriptor.descriptor(), impersonation, rights, &mapping, &privileges,
                       &privilegesSize, &granted, &status)
        && status;
}

bool entryName(const std::string &text, std::wstring &name)
{
    if (!Win32::wide(text, name))
        return false;
    if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/:") != std::wstring::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

HANDLE directoryHandle(const FileObject &directory)
{
    return directory.type() == FileObjectType::Directory ? asHandle(directory.handle())
                                                         : INVALID_HANDLE_VALUE;
}

// The entry name of directory, opened relative to its handle and accepted as openChecked accepts
// an object.
std::uint32_t openInChecked(const FileObject &directory, const std::string &name, DWORD access,
                            DWORD disposition, bool regularOnly, FileObject &object)
{
    object.close();
    std::wstring entry;
    if (!entryName(name, entry))
        return GetLastError();
    if (directoryHandle(directory) == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_PARAMETER;
    HANDLE handle = createFileRelative(directoryHandle(directory), entry, access, disposition);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : GetLastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = GetFileInformationByHandle(handle, &info);
    const bool isDirectory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!known || (regularOnly && isDirectory)) {
        CloseHandle(handle);
        return ERROR_CANT_ACCESS_FILE;
    }
    object = FileObject(reinterpret_cast<std::intptr_t>(handle),
                        isDirectory ? FileObjectType::Directory : FileObjectType::RegularFile);
    return ERROR_SUCCESS;
}

bool setReadOnly(HANDLE file, bool readOnly)
{
    FILE_BASIC_INFO info = {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof(info)))
        return false;
    const DWORD attributes = readOnly ? info.FileAttributes | FILE_ATTRIBUTE_READONLY
                                      : info.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (attributes == info.FileAttributes)
        return true;
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof(info));
}

bool isReadOnly(HANDLE file)
{
    FILE_BASIC_INFO info = {};
    return GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof(info))
        && (info.FileAttributes & FILE_ATTRIBUTE_READONLY);
}

// POSIX semantics take the name away at once, even while another handle (a scanner's, the indexer's,
// another reader's) keeps the file open: the name is free for the next lock or draft. The classic
// disposition, where the system or the file system has no other, leaves the name until the last
// handle goes, and refuses a read-only file, which a draft of a read-only target is.
std::uint32_t deleteThrough(HANDLE file)
{
    Win32::DispositionInformationEx posix
        = { Win32::FileDispositionFlagDelete | Win32::FileDispositionFlagPosixSemantics
            | Win32::FileDispositionFlagIgnoreReadonlyAttribute };
    if (SetFileInformationByHandle(file, Win32::FileDispositionInfoEx, &posix, sizeof(posix)))
        return ERROR_SUCCESS;
    const bool readOnly = isReadOnly(file);
    if (readOnly)
        setReadOnly(file, false);
    FILE_DISPOSITION_INFO classic = { TRUE };
    if (SetFileInformationByHandle(file, FileDispositionInfo, &classic, sizeof(classic)))
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    if (readOnly)
        setReadOnly(file, true);
    return error;
}

// NtSetInformationFile itself: the Win32 rename call reads a relative target as one below the
// current directory, not below RootDirectory.
std::uint32_t renameRelative(HANDLE moved, HANDLE directory, const std::wstring &to)
{
    std::vector<BYTE> buffer(sizeof(Win32::RenameInformation) + to.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<Win32::RenameInformation *>(buffer.data());
    rename->replaceIfExists = TRUE;
    rename->rootDirectory = directory;
    rename->fileNameLength = ULONG(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->fileName);
    IO_STATUS_BLOCK status = {};
    const NTSTATUS result = Win32::setInformationFile(moved, status, rename, ULONG(buffer.size()),
                                                      Win32::FileRenameInformation);
    return result < 0 ? RtlNtStatusToDosError(result) : ERROR_SUCCESS;
}

// Sets or clears the read-only attribute of the file under name; false where nothing changed. The
// handle is closed again at once: a file that is open cannot be replaced. object is that file, read
// when clearing and compared when setting, so that only the file cleared gets the attribute back.
bool setReadOnlyIn(HANDLE directory, const std::wstring &name, bool readOnly,
                   BY_HANDLE_FILE_INFORMATION &object)
{
    const Win32::ScopedHandle file(
        createFileRelative(directory, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!file.isValid() || !GetFileInformationByHandle(file.get(), &info)
        || bool(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == readOnly)
        return false;
    if (!readOnly)
        object = info;
    else if (!Win32::isSameFile(info, object))
        return false;
    return setReadOnly(file.get(), readOnly);
}

} // namespace

int FileObject::releaseDescriptor()
{
    if (!isOpen())
        return -1;
    const int descriptor = _open_osfhandle(m_handle, _O_BINARY);
    if (descriptor < 0)
        close();
    m_handle = invalidHandle;
    return descriptor;
}

void FileObject::close()
{
    if (isOpen())
        CloseHandle(asHandle(std::exchange(m_handle, invalidHandle)));
}

std::uint32_t openFileObject(const std::string &path, FileObject &object)
{
    const std::uint32_t error
        = openChecked(path, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                      OPEN_EXISTING, false, object);
    // Reading the list needs less than changing it.
    if (error != ERROR_ACCESS_DENIED)
        return error;
    return openChecked(path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING, false, object);
}

std::uint32_t openFileForReading(const std::string &path, FileObject &object)
{
    return openChecked(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, true, object);
}

std::uint32_t openFileForAppending(const std::string &path, FileObject &object)
{
    object.close();
    // Held without delete sharing, the directory can be neither renamed nor replaced until the file
    // is open, so the name below it resolves in the directory checked.
    const std::string::size_type separator = path.find_last_of("\\/");
    HANDLE parent = INVALID_HANDLE_VALUE;
    std::uint32_t parentError = ERROR_SUCCESS;
    if (separator != std::string::npos && separator > 0 && path[separator - 1] != ':')
        parentError = openHoldingDirectory(path.substr(0, separator), parent);
    const Win32::ScopedHandle heldParent(parent);
    if (parentError)
        return parentError;
    constexpr DWORD append = FILE_APPEND_DATA | SYNCHRONIZE | READ_CONTROL | FILE_READ_ATTRIBUTES;
    std::uint32_t error = openChecked(path, append | WRITE_DAC, OPEN_ALWAYS, true, object);
    // Changing the file's rights is wanted where allowed; appending does not depend on it.
    if (error == ERROR_ACCESS_DENIED)
        error = openChecked(path, append, OPEN_ALWAYS, true, object);
    if (error || !isForeignObject(object))
        return error;
    object.close();
    return ERROR_CANT_ACCESS_FILE;
}

std::uint32_t openFileForOverwriting(const std::string &path, FileObject &object)
{
    // TRUNCATE_EXISTING would empty whatever stands there before it is checked.
    const std::uint32_t error
        = openChecked(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, true, object);
    if (error != ERROR_SUCCESS)
        return error;
    if (isForeignObject(object)) {
        object.close();
        return ErrorCantAccessFile;
    }
    FILE_END_OF_FILE_INFO end = {};
    if (!SetFileInformationByHandle(asHandle(object.handle()), FileEndOfFileInfo, &end, sizeof(end))) {
        const DWORD truncateError = GetLastError();
        object.close();
        return truncateError;
    }
    return ERROR_SUCCESS;
}

std::uint32_t createNewFile(const std::string &path, FileObject &object)
{
    return openChecked(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, CREATE_NEW, true,
                       object);
}

// The read-only attribute keeps a file's content from being written, not a directory's entries; the
// access list decides for both.
bool isWritable(const FileObject &object)
{
    FILE_BASIC_INFO info = {};
    if (basicInfo(object, info) != ERROR_SUCCESS)
        return false;
    if (object.type() == FileObjectType::Directory)
        return accessGranted(asHandle(object.handle()), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY);
    return !(info.FileAttributes & FILE_ATTRIBUTE_READONLY)
        && accessGranted(asHandle(object.handle()), FILE_WRITE_DATA);
}

std::uint32_t filePermissions(const FileObject &object, unsigned &permissions)
{
    FILE_BASIC_INFO info = {};
    if (const std::uint32_t error = basicInfo(object, info))
        return error;
    permissions = (info.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0555 : 0777;
    return ERROR_SUCCESS;
}

std::uint32_t setFilePermissions(const FileObject &object, unsigned permissions)
{
    FILE_BASIC_INFO info = {};
    if (const std::uint32_t error = basicInfo(object, info))
        return error;
    if (isForeignObject(object))
        return ERROR_CANT_ACCESS_FILE;
    return setReadOnly(asHandle(object.handle()), !(permissions & 0200)) ? ERROR_SUCCESS : GetLastError();
}

std::uint32_t openParentDirectory(const std::string &path, FileObject &directory, std::string &name)
{
    directory.close();
    std::wstring entry;
    HANDLE handle = openParentBeneathRoots(path, entry);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : GetLastError();
    name = Win32::utf8(entry);
    directory = FileObject(reinterpret_cast<std::intptr_t>(handle), FileObjectType::Directory);
    return ERROR_SUCCESS;
}

std::uint32_t createNewFileIn(const FileObject &directory, const std::string &name, FileObject &file)
{
    return openInChecked(directory, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         CREATE_NEW, true, file);
}

std::uint32_t openFileObjectIn(const FileObject &directory, const std::string &name, FileObject &object)
{
    return openInChecked(directory, name, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING, false, object);
}

std::uint32_t openFileForReadingIn(const FileObject &directory, const std::string &name, FileObject &file)
{
    return openInChecked(directory, name, GENERIC_READ, OPEN_EXISTING, true, file);
}

// Windows deletes through a handle: the one opened here, once it is known to be the object.
std::uint32_t removeFileIn(const FileObject &directory, const std::string &name,
                           const FileObjectStatus &object)
{
    std::wstring entry;
    if (!entryName(name, entry))
        return GetLastError();
    if (directoryHandle(directory) == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_PARAMETER;
    // The attributes are changed only where the classic disposition must clear the read-only one.
    Win32::ScopedHandle named(
        createFileRelative(directoryHandle(directory), entry, DELETE | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING));
    if (!named.isValid() && GetLastError() == ERROR_ACCESS_DENIED)
        named = Win32::ScopedHandle(
            createFileRelative(directoryHandle(directory), entry, DELETE, OPEN_EXISTING));
    if (!named.isValid())
        return GetLastError() == ERROR_CANT_ACCESS_FILE ? ERROR_FILE_NOT_FOUND : GetLastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(named.get(), &info))
        return GetLastError();
    const std::uint64_t index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (info.dwVolumeSerialNumber != object.volume || index != object.index)
        return ERROR_FILE_NOT_FOUND;
    return deleteThrough(named.get());
}

// Windows refuses to replace a read-only file: the target's attribute is cleared through a handle of
// its own for the rename, and set again only where the rename failed. The file renamed brings its
// own attributes.
std::uint32_t renameFileIn(const FileObject &directory, const std::string &source, const std::string &target)
{
    std::wstring from, to;
    if (!entryName(source, from) || !entryName(target, to))
        return GetLastError();
    if (directoryHandle(directory) == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_PARAMETER;
    const Win32::ScopedHandle moved(
        createFileRelative(directoryHandle(directory), from, DELETE | SYNCHRONIZE, OPEN_EXISTING));
    if (!moved.isValid())
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION replaced = {};
    const bool cleared = setReadOnlyIn(directoryHandle(directory), to, false, replaced);
    const std::uint32_t error = renameRelative(moved.get(), directoryHandle(directory), to);
    if (error && cleared)
        setReadOnlyIn(directoryHandle(directory), to, true, replaced);
    return error;
}

} // namespace Platform
