#include "framework/platform/fileobject.h"
#include "framework/platform/win32_p.h"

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
    const std::wstring name = Win32::wide(path);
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
    return openChecked(path, FILE_APPEND_DATA | SYNCHRONIZE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                       OPEN_ALWAYS, true, object);
}

std::uint32_t openFileForOverwriting(const std::string &path, FileObject &object)
{
    // TRUNCATE_EXISTING would empty whatever stands there before it is checked.
    const std::uint32_t error
        = openChecked(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, true, object);
    if (error != ERROR_SUCCESS)
        return error;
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

bool isWritable(const FileObject &object)
{
    FILE_BASIC_INFO info = {};
    return basicInfo(object, info) == ERROR_SUCCESS && !(info.FileAttributes & FILE_ATTRIBUTE_READONLY);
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
    if (!MoveFileExW(Win32::wide(source).c_str(), Win32::wide(target).c_str(), MOVEFILE_REPLACE_EXISTING))
        return GetLastError();
    return ERROR_SUCCESS;
}

} // namespace Platform
