#include "framework/platform/resolver.h"

#include "framework/platform/fileobject.h"
#include "framework/platform/ntfile_windows_p.h"
#include "framework/platform/resolver_windows_p.h"
#include "framework/platform/win32_p.h"

#include <aclapi.h>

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

// One part opened relative to its parent's handle; with ntOpenReparsePoint among the options never
// through a reparse point's target.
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
    const NTSTATUS result = NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes,
                                         &status, nullptr, FILE_ATTRIBUTE_NORMAL, shareAll, disposition,
                                         options | ntSynchronousIo | ntBackupIntent, nullptr, 0);
    if (result < 0) {
        // The name of a file that goes once its last handle closes is still taken: a new file
        // waits for it as for one that stands there.
        const bool pendingDelete = result == Win32::StatusDeletePending && disposition == ntCreate;
        SetLastError(pendingDelete ? ERROR_ALREADY_EXISTS : RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

enum class ReparseKind { None, Link, Other };

// Only name surrogates (junctions, symbolic links, mounted folders) lead elsewhere; a placeholder, a
// deduplicated or a compressed file is a reparse point of another kind, an ordinary file.
ReparseKind reparseKind(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO info = {};
    // What cannot be told is taken for a link: it is never followed.
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info)))
        return ReparseKind::Link;
    if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ReparseKind::None;
    return IsReparseTagNameSurrogate(info.ReparseTag) ? ReparseKind::Link : ReparseKind::Other;
}

bool sameObject(HANDLE first, HANDLE second)
{
    BY_HANDLE_FILE_INFORMATION a = {}, b = {};
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b)
        && Win32::isSameFile(a, b);
}

// A reparse point of another kind than a link, opened as one, is opened once more by reopen, without
// FILE_OPEN_REPARSE_POINT, so that its file system filter serves its content; the second handle
// counts only while it is the object checked.
template<typename Reopen> HANDLE servedObject(HANDLE opened, const Reopen &reopen)
{
    if (opened == INVALID_HANDLE_VALUE || reparseKind(opened) != ReparseKind::Other)
        return opened;
    const Win32::ScopedHandle checked(opened);
    Win32::ScopedHandle served(reopen());
    if (!served.isValid())
        return INVALID_HANDLE_VALUE;
    if (!sameObject(checked.get(), served.get())) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return INVALID_HANDLE_VALUE;
    }
    return served.release();
}

HANDLE openByName(const std::wstring &path, DWORD access, DWORD disposition)
{
    const auto open = [&](DWORD disposition, DWORD flags) {
        return CreateFileW(path.c_str(), access, shareAll, nullptr, disposition,
                           flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    return servedObject(open(disposition, FILE_FLAG_OPEN_REPARSE_POINT),
                        [&] { return open(OPEN_EXISTING, 0); });
}

// One part below its parent, a link in its place opened as the link itself.
HANDLE openPart(HANDLE parent, const std::wstring &name, DWORD access, ULONG disposition, ULONG options)
{
    return servedObject(openRelative(parent, name, access, disposition, options | ntOpenReparsePoint),
                        [&] { return openRelative(parent, name, access, ntOpen, options); });
}

// Closes a handle of a link and fails as for one.
bool refuseLink(HANDLE &handle)
{
    if (!isLink(handle))
        return false;
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return true;
}

// The principals that may have made a root's link: the system, administrators, the system's installer
// service and this process's user.
bool isTrustedPrincipal(PSID sid, const std::vector<BYTE> &user)
{
    // NT SERVICE\TrustedInstaller, S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464.
    static SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    static const struct
    {
        BYTE revision = SID_REVISION;
        BYTE count = 6;
        SID_IDENTIFIER_AUTHORITY authority = ntAuthority;
        DWORD parts[6] = { 80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464 };
    } installer;
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)
        || EqualSid(sid, PSID(&installer)) || (!user.empty() && EqualSid(sid, PSID(user.data())));
}

bool deniesOnly(BYTE aceType)
{
    return aceType == ACCESS_DENIED_ACE_TYPE || aceType == ACCESS_DENIED_OBJECT_ACE_TYPE
        || aceType == ACCESS_DENIED_CALLBACK_ACE_TYPE || aceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// Whether anyone but a trusted principal holds one of rights on the object: through an entry of its
// list or as its owner, who may always rewrite the list. A list that cannot be read, or an entry of
// a kind not looked into, counts as granting them.
bool othersGranted(HANDLE object, DWORD rights, const std::vector<BYTE> &user)
{
    PSID owner = nullptr;
    PACL list = nullptr;
    Win32::LocalMemory descriptor;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &list, nullptr, descriptor.descriptor())
            != ERROR_SUCCESS
        || !owner || !list || !isTrustedPrincipal(owner, user))
        return true;
    GENERIC_MAPPING mapping
        = { FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS };
    for (DWORD i = 0; i < list->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void **>(&header)))
            return true;
        if ((header->AceFlags & INHERIT_ONLY_ACE) || deniesOnly(header->AceType))
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return true;
        const auto *allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE *>(header);
        DWORD mask = allowed->Mask;
        MapGenericMask(&mask, &mapping);
        const PSID sid = PSID(const_cast<DWORD *>(&allowed->SidStart));
        if ((mask & rights) && !IsWellKnownSid(sid, WinCreatorOwnerRightsSid)
            && !isTrustedPrincipal(sid, user))
            return true;
    }
    return false;
}

// A link among a root's parts is followed only where nobody else could have made it or put it
// there: nobody else may change the link or the entries of the directory holding it, nor move a
// directory above it. chain holds the directories opened from the volume's root down to the link's.
bool isTrustedLink(const std::vector<Win32::ScopedHandle> &chain, HANDLE link)
{
    const std::vector<BYTE> user = Win32::processUserSid(GetCurrentProcess());
    constexpr DWORD rewrite = WRITE_DAC | WRITE_OWNER;
    if (othersGranted(link, DELETE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | rewrite, user)
        || othersGranted(chain.back().get(),
                         FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | rewrite, user))
        return false;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (othersGranted(chain[i].get(), DELETE | rewrite, user)
            || othersGranted(chain[i - 1].get(), FILE_DELETE_CHILD | rewrite, user))
            return false;
    }
    return true;
}

// The drive ("C:\") or share ("\\server\share\") a full path starts with; 0 for other forms.
std::size_t volumePrefixLength(const std::wstring &path)
{
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return 3;
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0)
        return path.size() >= 7 && path[5] == L':' && path[6] == L'\\' ? 7 : 0;
    if (path.rfind(L"\\\\", 0) != 0)
        return 0;
    const std::size_t share = path.find(L'\\', 2);
    const std::size_t end = share == std::wstring::npos ? share : path.find(L'\\', share + 1);
    return end == std::wstring::npos ? 0 : end + 1;
}

// The path as the system's by-name calls read it: absolute, with "." and ".." taken out.
std::wstring fullPath(const std::wstring &path)
{
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    const DWORD written = length ? GetFullPathNameW(path.c_str(), length, full.data(), nullptr) : 0;
    full.resize(written < length ? written : 0);
    return full;
}

// A part of a root, a link in its place opened as the link itself unless followLink. Its security is
// read only where a link is met; without the right to read it such a link is not trusted.
HANDLE openRootPart(HANDLE parent, const std::wstring &name, bool followLink)
{
    const auto open = [&](DWORD access) {
        return followLink ? openRelative(parent, name, access, ntOpen, 0)
                          : openPart(parent, name, access, ntOpen, 0);
    };
    constexpr DWORD traverse = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    HANDLE part = open(traverse | READ_CONTROL);
    if (part == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        part = open(traverse);
    return part;
}

// A root opened as its administrator made it: part by part from its volume's root directory, a
// trusted link among the parts followed (a name it cannot split is opened as given).
HANDLE openRoot(const std::wstring &root)
{
    const std::wstring full = fullPath(root);
    const std::size_t prefix = volumePrefixLength(full);
    if (prefix == 0)
        return openByName(root, FILE_TRAVERSE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    std::vector<Win32::ScopedHandle> chain;
    chain.emplace_back(CreateFileW(full.substr(0, prefix).c_str(),
                                   FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL, shareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    for (const std::wstring &part : partsOf(full.substr(prefix))) {
        if (!chain.back().isValid())
            return INVALID_HANDLE_VALUE;
        Win32::ScopedHandle next(openRootPart(chain.back().get(), part, false));
        if (next.isValid() && isLink(next.get())) {
            if (!isTrustedLink(chain, next.get())) {
                SetLastError(ERROR_CANT_ACCESS_FILE);
                return INVALID_HANDLE_VALUE;
            }
            next = Win32::ScopedHandle(openRootPart(chain.back().get(), part, true));
        }
        chain.push_back(std::move(next));
    }
    return chain.back().release();
}

// The innermost root that opens, and the part of path below it.
HANDLE openInnermostRoot(const std::vector<Candidate> &candidates, std::wstring &relative)
{
    DWORD firstError = ERROR_PATH_NOT_FOUND;
    for (const Candidate &candidate : candidates) {
        HANDLE root = openRoot(candidate.root);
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
        HANDLE next = last ? openPart(directory, parts[i], access, disposition, lastOptions)
                           : openPart(directory, parts[i], FILE_TRAVERSE,
                                      makeParents ? ntOpenOrCreate : ntOpen, ntDirectoryFile);
        const DWORD error = GetLastError();
        CloseHandle(directory);
        SetLastError(error);
        if (next == INVALID_HANDLE_VALUE || refuseLink(next))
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

bool isLink(HANDLE handle) { return reparseKind(handle) == ReparseKind::Link; }

// Each call opens its root anew from the drive, so the source is asked every time and its generation
// has nothing to spare.
void setResolverRootSource(ResolverRootSource source, ResolverRootGeneration) { rootSource = source; }

bool isBelowRoot(const std::string &path) { return !candidatesFor(normalized(Win32::wide(path))).empty(); }

HANDLE createFileBeneathRoots(const std::string &path, DWORD access, DWORD disposition)
{
    const std::wstring name = normalized(Win32::wide(path));
    const std::vector<Candidate> candidates = candidatesFor(name);
    std::wstring relative;
    if (candidates.empty())
        return openByName(Win32::wide(path), access, disposition);
    HANDLE root = openInnermostRoot(candidates, relative);
    if (root == INVALID_HANDLE_VALUE || !relative.empty())
        return root == INVALID_HANDLE_VALUE
            ? root
            : openBelow(root, relative, access, ntDisposition(disposition), 0, false);
    // The root itself, opened anew with the access asked for: the same object, reached as the walk reached
    // it.
    const Win32::ScopedHandle walked(root);
    return openRelative(root, std::wstring(), access, ntDisposition(disposition), 0);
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
    if (directory == INVALID_HANDLE_VALUE || refuseLink(directory))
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
    HANDLE handle = openPart(directory, name, access, ntDisposition(disposition), 0);
    if (handle == INVALID_HANDLE_VALUE || refuseLink(handle))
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
