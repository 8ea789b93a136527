#include "framework/platform/resolver.h"

#include "framework/platform/fileobject.h"
#include "framework/platform/resolver_windows_p.h"
#include "framework/platform/win32_p.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace Platform {

namespace {

// NtCreateFile's dispositions and options.
constexpr ULONG ntOpen = 1;
constexpr ULONG ntCreate = 2;
constexpr ULONG ntOpenOrCreate = 3;
constexpr ULONG ntOverwriteOrCreate = 5;
constexpr ULONG ntDirectoryFile = 0x1;
constexpr ULONG ntSynchronousIo = 0x20;
constexpr ULONG ntBackupIntent = 0x4000;
constexpr ULONG ntOpenReparsePoint = 0x200000;
constexpr ULONG ntCaseInsensitive = 0x40;

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::atomic<ResolverRootSource> rootSource { nullptr };

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// One backslash between parts, none at the end.
std::wstring normalized(const std::wstring &path)
{
    std::wstring result;
    for (const wchar_t c : path) {
        if (!isSeparator(c))
            result.push_back(c);
        else if (result.empty() || result.back() != L'\\' || result.size() == 1)
            result.push_back(L'\\');
    }
    while (result.size() > 1 && result.back() == L'\\' && result[result.size() - 2] != L':')
        result.pop_back();
    return result;
}

bool sameText(const wchar_t *a, const wchar_t *b, std::size_t length)
{
    return CompareStringOrdinal(a, int(length), b, int(length), TRUE) == CSTR_EQUAL;
}

struct Candidate
{
    std::wstring root;
    std::wstring relative;
};

// The roots that hold path, innermost first; the part below each one.
std::vector<Candidate> candidatesFor(const std::wstring &path)
{
    std::vector<Candidate> candidates;
    const ResolverRootSource source = rootSource.load();
    if (!source)
        return candidates;
    for (const std::string &text : source()) {
        const std::wstring root = normalized(Win32::wide(text));
        if (root.empty() || path.size() < root.size() || !sameText(path.c_str(), root.c_str(), root.size()))
            continue;
        if (path.size() == root.size())
            candidates.push_back({ root, std::wstring() });
        else if (path[root.size()] == L'\\' || root.back() == L'\\')
            candidates.push_back({ root, path.substr(root.size() + (path[root.size()] == L'\\' ? 1 : 0)) });
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &a, const Candidate &b) { return a.root.size() > b.root.size(); });
    return candidates;
}

std::vector<std::wstring> partsOf(const std::wstring &relative)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find(L'\\', start), relative.size());
        if (end > start)
            parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

HANDLE openByName(const std::wstring &path, DWORD access, DWORD disposition)
{
    return CreateFileW(path.c_str(), access, shareAll, nullptr, disposition,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

ULONG ntDisposition(DWORD disposition)
{
    switch (disposition) {
    case CREATE_NEW:
        return ntCreate;
    case OPEN_ALWAYS:
        return ntOpenOrCreate;
    case CREATE_ALWAYS:
        return ntOverwriteOrCreate;
    default:
        return ntOpen;
    }
}

// One part opened relative to its parent's handle, never through a reparse point's target.
HANDLE openRelative(HANDLE parent, const std::wstring &name, DWORD access, ULONG disposition, ULONG options)
{
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<PWSTR>(name.c_str());
    objectName.Length = USHORT(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof(attributes);
    attributes.RootDirectory = parent;
    attributes.ObjectName = &objectName;
    attributes.Attributes = ntCaseInsensitive;
    IO_STATUS_BLOCK status = {};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS result
        = NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status, nullptr,
                       FILE_ATTRIBUTE_NORMAL, shareAll, disposition,
                       options | ntOpenReparsePoint | ntSynchronousIo | ntBackupIntent, nullptr, 0);
    if (result < 0) {
        SetLastError(RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Closes a handle of a reparse point and fails as for a link.
bool refuseReparsePoint(HANDLE &handle)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(handle, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return true;
}

// The innermost root that opens, and the part of path below it.
HANDLE openInnermostRoot(const std::vector<Candidate> &candidates, std::wstring &relative)
{
    DWORD firstError = ERROR_PATH_NOT_FOUND;
    for (const Candidate &candidate : candidates) {
        HANDLE root = openByName(candidate.root, FILE_TRAVERSE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
        if (root != INVALID_HANDLE_VALUE) {
            relative = candidate.relative;
            return root;
        }
        firstError = firstError == ERROR_PATH_NOT_FOUND ? GetLastError() : firstError;
    }
    SetLastError(firstError);
    return INVALID_HANDLE_VALUE;
}

// Walks the parts below a root; directories missing on the way are made when makeParents.
HANDLE openBelow(HANDLE root, const std::wstring &relative, DWORD access, ULONG disposition,
                 ULONG lastOptions, bool makeParents)
{
    const std::vector<std::wstring> parts = partsOf(relative);
    HANDLE directory = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        HANDLE next = last ? openRelative(directory, parts[i], access, disposition, lastOptions)
                           : openRelative(directory, parts[i], FILE_TRAVERSE,
                                          makeParents ? ntOpenOrCreate : ntOpen, ntDirectoryFile);
        const DWORD error = GetLastError();
        CloseHandle(directory);
        SetLastError(error);
        if (next == INVALID_HANDLE_VALUE || refuseReparsePoint(next))
            return INVALID_HANDLE_VALUE;
        directory = next;
    }
    return directory;
}

std::uint32_t openMadeByName(const std::string &path, FileObject &directory)
{
    if (const std::uint32_t error = openFileObject(path, directory))
        return error;
    if (directory.type() == FileObjectType::Directory)
        return ERROR_SUCCESS;
    directory.close();
    return ERROR_FILE_EXISTS;
}

} // namespace

// Each call opens its root anew by name, so the source is asked every time and its generation
// has nothing to spare.
void setResolverRootSource(ResolverRootSource source, ResolverRootGeneration) { rootSource = source; }

bool isBelowRoot(const std::string &path) { return !candidatesFor(normalized(Win32::wide(path))).empty(); }

HANDLE createFileBeneathRoots(const std::string &path, DWORD access, DWORD disposition)
{
    const std::wstring name = normalized(Win32::wide(path));
    const std::vector<Candidate> candidates = candidatesFor(name);
    std::wstring relative;
    HANDLE root = candidates.empty() ? INVALID_HANDLE_VALUE : openInnermostRoot(candidates, relative);
    if (candidates.empty() || (root != INVALID_HANDLE_VALUE && relative.empty())) {
        if (root != INVALID_HANDLE_VALUE)
            CloseHandle(root);
        return openByName(Win32::wide(path), access, disposition);
    }
    if (root == INVALID_HANDLE_VALUE)
        return root;
    return openBelow(root, relative, access, ntDisposition(disposition), 0, false);
}

HANDLE openParentBeneathRoots(const std::string &path, std::wstring &name)
{
    std::wstring full;
    if (!Win32::wide(path, full))
        return INVALID_HANDLE_VALUE;
    full = normalized(full);
    const std::size_t separator = full.find_last_of(L'\\');
    name = separator == std::wstring::npos ? full : full.substr(separator + 1);
    if (name.empty() || name == L"." || name == L".." || name.find(L':') != std::wstring::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring parent = separator == std::wstring::npos ? std::wstring(L".") : full.substr(0, separator);
    if (parent.empty() || parent.back() == L':')
        parent.push_back(L'\\');
    HANDLE directory
        = createFileBeneathRoots(Win32::utf8(parent), FILE_TRAVERSE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (directory == INVALID_HANDLE_VALUE || refuseReparsePoint(directory))
        return INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(directory, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return directory;
    CloseHandle(directory);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

HANDLE createFileRelative(HANDLE directory, const std::wstring &name, DWORD access, DWORD disposition)
{
    HANDLE handle = openRelative(directory, name, access, ntDisposition(disposition), 0);
    if (handle == INVALID_HANDLE_VALUE || refuseReparsePoint(handle))
        return INVALID_HANDLE_VALUE;
    return handle;
}

std::uint32_t createDirectoryObject(const std::string &path, FileObject &directory)
{
    directory.close();
    const std::wstring name = normalized(Win32::wide(path));
    const std::vector<Candidate> candidates = candidatesFor(name);
    std::wstring relative;
    HANDLE root = candidates.empty() ? INVALID_HANDLE_VALUE : openInnermostRoot(candidates, relative);
    HANDLE made = INVALID_HANDLE_VALUE;
    if (root != INVALID_HANDLE_VALUE && !relative.empty()) {
        made = openBelow(root, relative, FILE_TRAVERSE | READ_CONTROL | WRITE_DAC | FILE_WRITE_ATTRIBUTES,
                         ntOpenOrCreate, ntDirectoryFile, true);
    } else {
        if (root != INVALID_HANDLE_VALUE)
            CloseHandle(root);
        // Above the roots (or a root itself): made by name, as every directory was before.
        for (std::size_t end = name.find(L'\\', 1); end != std::wstring::npos;
             end = name.find(L'\\', end + 1))
            CreateDirectoryW(name.substr(0, end).c_str(), nullptr);
        CreateDirectoryW(name.c_str(), nullptr);
        return openMadeByName(path, directory);
    }
    if (made == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_DIRECTORY ? ERROR_FILE_EXISTS : GetLastError();
    directory = FileObject(reinterpret_cast<std::intptr_t>(made), FileObjectType::Directory);
    return ERROR_SUCCESS;
}

std::uint32_t fileObjectStatus(const FileObject &object, FileObjectStatus &status)
{
    if (!object.isOpen())
        return ERROR_INVALID_HANDLE;
    const HANDLE handle = reinterpret_cast<HANDLE>(object.handle());
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info))
        return GetLastError();
    status.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileObjectType::Directory
                                                                     : FileObjectType::RegularFile;
    status.linkCount = info.nNumberOfLinks;
    status.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.volume = info.dwVolumeSerialNumber;
    status.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // FILETIME counts 100 ns steps from 1601.
    const std::uint64_t written
        = (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    status.modifiedMsecs = std::int64_t(written / 10000) - 11644473600000LL;
    return ERROR_SUCCESS;
}

} // namespace Platform
