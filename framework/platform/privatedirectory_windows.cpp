/*
 * Creates a randomly named directory in the user's temporary folder whose access list admits only
 * the process's user. The directory is held open for the object's lifetime and deleted with all
 * its contents on destruction. Callers name entries relative to it. Each by-name method builds a
 * full path through entryPath, answers ERROR_INVALID_PARAMETER for an invalid object or an empty
 * name, and otherwise returns a Win32 error code. Files are opened without following reparse
 * points, and each write stamps a modification time taken from a per-process counter.
 */
#include "framework/platform/privatedirectory.h"

#include "framework/platform/lasterror.h"
#include "framework/platform/resolver_windows_p.h"
#include "framework/platform/win32_p.h"

#include <atomic>
#include <random>
#include <vector>

namespace Platform {

namespace {

// Number of random names the constructor tries before it gives up and leaves the object invalid.
constexpr int attempts = 16;
// What path() returns for an invalid object, so callers still receive a path string rather than an
// empty one.
const char invalidPath[] = "\\\\.\\NUL";

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring randomName()
{
    std::random_device random;
    wchar_t name[16];
    // "vx-" and eight hex digits fit the 16-character buffer with room for the terminator; a draw
    // of 0x1a2b gives "vx-00001a2b".
    swprintf(name, 16, L"vx-%08x", unsigned(random()));
    return name;
}

std::wstring entryPath(const std::wstring &directory, const std::string &name)
{
    // Slashes become backslashes so callers may write nested names either way: "logs/a.txt" yields
    // directory + "\logs\a.txt". An empty name gives an empty path, which every caller rejects.
    std::wstring entry = Win32::wide(name);
    for (wchar_t &c : entry) {
        if (c == L'/')
            c = L'\\';
    }
    return entry.empty() ? std::wstring() : directory + L"\\" + entry;
}

// Full access for the process's user, inherited by what is made in it, and nothing for anyone else.
bool ownerOnlyList(std::vector<BYTE> &sid, std::vector<BYTE> &aclBuffer, SECURITY_DESCRIPTOR &descriptor)
{
    // sid and aclBuffer are out parameters because the descriptor points into them; they must stay
    // alive until the directory has been created with it.
    sid = Win32::processUserSid(GetCurrentProcess());
    if (sid.empty())
        return false;
    // Room for the ACL header, one allowed-ACE header and the SID, enough for the single entry
    // added below.
    aclBuffer.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid.size());
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    // The final SE_DACL_PROTECTED control keeps entries inheritable from the temporary folder out
    // of the new directory's list.
    return InitializeAcl(acl, DWORD(aclBuffer.size()), ACL_REVISION)
        && AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                 FILE_ALL_ACCESS, sid.data())
        && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)
        && SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)
        && SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

// Held without FILE_SHARE_DELETE: the directory can be neither renamed nor removed while it is open.
HANDLE openDirectory(const std::wstring &path)
{
    // Backup semantics let CreateFileW open a directory at all. Opening the reparse point itself
    // lets the check below see a link instead of its target.
    HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    // A handle that cannot be queried, is a link or is not a directory is closed and reported as
    // INVALID_HANDLE_VALUE, the same as a failed open.
    if (handle != INVALID_HANDLE_VALUE
        && (!GetFileInformationByHandle(handle, &info) || isLink(handle)
            || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// A reparse point is removed itself, never followed.
void removeTree(const std::wstring &path)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // A continue in this do-while still evaluates FindNextFileW, so skipping "." and ".." moves on
    // to the next entry.
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring child = path + L"\\" + name;
        const bool directory = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // Only real subdirectories are emptied first. A directory reparse point is removed as an
        // empty directory, which leaves whatever it points to untouched.
        if (directory && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            removeTree(child);
        if (directory)
            RemoveDirectoryW(child.c_str());
        else
            DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// Seconds after 2000-01-01, one more each write: a time no real write gets now, so that it also
// differs from what a reader saw of a file written otherwise.
FILETIME distinctModificationTime()
{
    // Atomic, so concurrent writers each take their own increment and never share a time.
    static std::atomic<unsigned long long> written { 0 };
    const unsigned long long since1601 = (12591158400ULL + ++written) * 10000000ULL;
    // FILETIME keeps the 64-bit count of 100-nanosecond units as low and high 32-bit halves.
    return { DWORD(since1601), DWORD(since1601 >> 32) };
}

std::wstring directoryPath(const std::string &path) { return Win32::wide(path); }

} // namespace

PrivateDirectory::PrivateDirectory()
{
    wchar_t base[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminator, or the size it would need when the
    // buffer is too small. Both zero and a value above MAX_PATH leave the object invalid. The
    // returned path ends in a backslash, so a random name is appended directly.
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    std::vector<BYTE> sid;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor;
    if (length == 0 || length > MAX_PATH || !ownerOnlyList(sid, acl, descriptor))
        return;
    SECURITY_ATTRIBUTES attributes = { sizeof attributes, &descriptor, FALSE };
    // A failed CreateDirectoryW, such as for a name already taken, moves on to the next random
    // name.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::wstring path = std::wstring(base) + randomName();
        if (!CreateDirectoryW(path.c_str(), &attributes))
            continue;
        HANDLE handle = openDirectory(path);
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        // Handle and name are stored only after the directory was both created and reopened as a
        // plain directory.
        m_handle = reinterpret_cast<std::intptr_t>(handle);
        m_name = Win32::utf8(path);
        return;
    }
}

PrivateDirectory::~PrivateDirectory()
{
    if (!isValid())
        return;
    // The stored UTF-8 name is turned back into the wide path it was made from.
    const std::wstring path = directoryPath(m_name);
    // Contents go first, while the handle still pins the directory in place. The handle is closed
    // before RemoveDirectoryW because it was opened without FILE_SHARE_DELETE and would block the
    // removal.
    removeTree(path);
    CloseHandle(asHandle(m_handle));
    RemoveDirectoryW(path.c_str());
}

std::string PrivateDirectory::path() const { return isValid() ? m_name : std::string(invalidPath); }

std::uint32_t PrivateDirectory::makeDirectory(const std::string &name)
{
    const std::wstring path = entryPath(directoryPath(m_name), name);
    if (!isValid() || path.empty())
        return ERROR_INVALID_PARAMETER;
    // Also succeeds when the name already exists as a plain directory, so repeating a call is
    // harmless. A file or reparse point under that name yields ERROR_ALREADY_EXISTS.
    if (CreateDirectoryW(path.c_str(), nullptr))
        return ERROR_SUCCESS;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (GetLastError() == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_SUCCESS;
    return ERROR_ALREADY_EXISTS;
}

std::uint32_t PrivateDirectory::writeFile(const std::string &name, const std::string &content)
{
    const std::wstring path = entryPath(directoryPath(m_name), name);
    if (!isValid() || path.empty())
        return ERROR_INVALID_PARAMETER;
    // Share mode 0 keeps other openers out while writing, and CREATE_ALWAYS replaces any earlier
    // content. A reparse point under the name is not followed.
    const Win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                                               nullptr, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
    if (!file.isValid())
        return GetLastError();
    DWORD written = 0;
    // Empty content skips WriteFile and leaves an empty file; a short write that sets no error is
    // reported as ERROR_GEN_FAILURE.
    if (!content.empty()
        && (!WriteFile(file.get(), content.data(), DWORD(content.size()), &written, nullptr)
            || written != content.size()))
        return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    const FILETIME modified = distinctModificationTime();
    return SetFileTime(file.get(), nullptr, nullptr, &modified) ? ERROR_SUCCESS : GetLastError();
}

std::uint32_t PrivateDirectory::readFile(const std::string &name, std::string &content) const
{
    content.clear();
    const std::wstring path = entryPath(directoryPath(m_name), name);
    if (!isValid() || path.empty())
        return ERROR_INVALID_PARAMETER;
    const Win32::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.isValid())
        return GetLastError();
    // Reads in 64 KiB chunks until ReadFile reports zero bytes at end of file. On a read error,
    // content keeps what was read so far and the error is returned.
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
        if (got == 0)
            return ERROR_SUCCESS;
        content.append(buffer, got);
    }
    return GetLastError();
}

std::uint32_t PrivateDirectory::removeFile(const std::string &name)
{
    const std::wstring path = entryPath(directoryPath(m_name), name);
    if (!isValid() || path.empty())
        return ERROR_INVALID_PARAMETER;
    // A name that is already gone counts as removed, so removing twice succeeds both times.
    if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    return GetLastError();
}

} // namespace Platform
