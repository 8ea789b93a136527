#pragma once

// The file calls of the Windows half that go below Win32. The SDK's winternl.h declares NtCreateFile
// with its structures, but not the rename by handle, and the SDK's winbase.h offers the newer
// disposition only for a _WIN32_WINNT of a newer system than the tools ask for: what is missing is
// declared here from the documentation, so that the SDK alone builds the layer.

#include <windows.h>
#include <winternl.h>

namespace Platform {
namespace Win32 {

// NtSetInformationFile's FILE_INFORMATION_CLASS for a rename.
constexpr ULONG FileRenameInformation = 10;

// FILE_RENAME_INFORMATION: fileNameLength bytes of the new name follow in fileName.
struct RenameInformation
{
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

// NtSetInformationFile, looked up in ntdll, which every process has loaded.
NTSTATUS setInformationFile(HANDLE file, IO_STATUS_BLOCK &status, void *information, ULONG length,
                            ULONG informationClass);

// SetFileInformationByHandle's class for FILE_DISPOSITION_INFO_EX (Windows 10 1607 and later) and
// its flags.
constexpr FILE_INFO_BY_HANDLE_CLASS FileDispositionInfoEx = FILE_INFO_BY_HANDLE_CLASS(21);
constexpr DWORD FileDispositionFlagDelete = 0x1;
constexpr DWORD FileDispositionFlagPosixSemantics = 0x2;
constexpr DWORD FileDispositionFlagIgnoreReadonlyAttribute = 0x10;

struct DispositionInformationEx
{
    DWORD flags;
};

// What NtCreateFile answers for a name whose file is deleted once its last handle closes.
constexpr NTSTATUS StatusDeletePending = NTSTATUS(0xC0000056L);

} // namespace Win32
} // namespace Platform
