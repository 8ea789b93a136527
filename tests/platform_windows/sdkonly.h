// Forced ahead of every source of the layer in a build of its own: the names below come with the
// driver kit's headers (and with mingw-w64's, which hold more than the SDK's), so a use of any of
// them would break the build with the SDK alone. The layer declares what it needs of them itself
// (ntfile_windows_p.h).
#include <windows.h>
#include <winternl.h>

#pragma GCC poison NtSetInformationFile FILE_RENAME_INFORMATION PFILE_RENAME_INFORMATION STATUS_DELETE_PENDING
