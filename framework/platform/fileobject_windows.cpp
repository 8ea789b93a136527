#include "framework/platform/fileobject.h"
#include "framework/platform/win32_p.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <utility>

namespace Platform {

namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens path without following a reparse point in its last part; the object opened is the one
// checked, so a name replaced meanwhile changes nothing.
std::uint32_t openChecked(const std::string &path, DWORD access, DWORD disposition, bool regularOnly,
                          FileObject &object)
{
    object.close();
    std::wstring name;
    if (!Win32::wide(path, name))
        return GetLastError();
    HANDLE handle
        = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      disposition, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : GetLastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return error;
    }
    const bool directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || (regularOnly && directory)) {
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

// Opens the directory that holds a file, refusing a reparse point in its place; the caller closes it.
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
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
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
    const std::uint32_t error = openChecked(path, append | WRITE_DAC, OPEN_ALWAYS, true, object);
    // Changing the file's rights is wanted where allowed; appending does not depend on it.
    if (error != ERROR_ACCESS_DENIED)
        return error;
    return openChecked(path, append, OPEN_ALWAYS, true, object);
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
    if (permissions & 0200)
        info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
    else
        info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (!info.FileAttributes)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(asHandle(object.handle()), FileBasicInfo, &info, sizeof(info)))
        return GetLastError();
    return ERROR_SUCCESS;
}

std::uint32_t replaceFile(const std::string &source, const std::string &target)
{
    std::wstring from, to;
    if (!Win32::wide(source, from) || !Win32::wide(target, to)
        || !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return GetLastError();
    return ERROR_SUCCESS;
}

} // namespace Platform
