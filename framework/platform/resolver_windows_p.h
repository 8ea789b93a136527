#pragma once

#include <windows.h>

#include <string>

namespace Platform {

// Whether the object opened is a link: a name-surrogate reparse point (a junction, a symbolic link, a
// mounted folder), or one whose kind cannot be read. Other reparse points (placeholders of files
// kept elsewhere, deduplicated or compressed files) are ordinary files and directories.
bool isLink(HANDLE handle);

// CreateFileW for a name that may lie below a root (with FILE_FLAG_OPEN_REPARSE_POINT and
// FILE_FLAG_BACKUP_SEMANTICS): a root is opened as its administrator made it, part by part from its
// volume's root, a link among its parts followed only where nobody but administrators, the system
// or this process's user could have made it or moved it there; below a root every part is opened
// relative to its parent's handle and a link on the way is refused (ERROR_CANT_ACCESS_FILE);
// outside every root the name is opened as given. A reparse point of another kind is opened as an
// ordinary file. INVALID_HANDLE_VALUE with the last error set on failure.
HANDLE createFileBeneathRoots(const std::string &path, DWORD access, DWORD disposition);

// The directory that holds path, opened as createFileBeneathRoots opens a name (a link in its
// place refused), and the last part of path in name.
HANDLE openParentBeneathRoots(const std::string &path, std::wstring &name);

// The entry name of an opened directory, relative to that directory's handle (with
// FILE_FLAG_OPEN_REPARSE_POINT and FILE_FLAG_BACKUP_SEMANTICS); a link is refused with
// ERROR_CANT_ACCESS_FILE. A create that meets a file whose deletion waits for its last handle
// fails as for a file that stands there (ERROR_ALREADY_EXISTS).
HANDLE createFileRelative(HANDLE directory, const std::wstring &name, DWORD access, DWORD disposition);

} // namespace Platform
