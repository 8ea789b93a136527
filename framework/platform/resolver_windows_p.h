#pragma once

#include <windows.h>

#include <string>

namespace Platform {

// CreateFileW for a name that may lie below a root (with FILE_FLAG_OPEN_REPARSE_POINT and
// FILE_FLAG_BACKUP_SEMANTICS): below a root every part is opened relative to its parent's
// handle and a reparse point on the way is refused (ERROR_CANT_ACCESS_FILE); outside every
// root the name is opened as given. INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE createFileBeneathRoots(const std::string &path, DWORD access, DWORD disposition);

// The directory that holds path, opened as createFileBeneathRoots opens a name (a reparse point
// in its place refused), and the last part of path in name.
HANDLE openParentBeneathRoots(const std::string &path, std::wstring &name);

// The entry name of an opened directory, relative to that directory's handle (with
// FILE_FLAG_OPEN_REPARSE_POINT and FILE_FLAG_BACKUP_SEMANTICS); a reparse point is refused with
// ERROR_CANT_ACCESS_FILE.
HANDLE createFileRelative(HANDLE directory, const std::wstring &name, DWORD access, DWORD disposition);

} // namespace Platform
