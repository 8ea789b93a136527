// Includes <windows.h>, the whole of it, before every header of the layer: the layer's constants
// must neither clash with the macros nor depend on being included first. Each carries the value of
// the macro it is named after.
#undef WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <winsvc.h>
#include <winternl.h>

#include <cstddef>

#include "framework/platform/accesslist.h"
#include "framework/platform/busserver.h"
#include "framework/platform/clock.h"
#include "framework/platform/environment.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/fontconfiguration.h"
#include "framework/platform/foregroundlock.h"
#include "framework/platform/lasterror.h"
#include "framework/platform/launcherpipe.h"
#include "framework/platform/memory.h"
#include "framework/platform/nativepath.h"
#include "framework/platform/ntfile_windows_p.h"
#include "framework/platform/process.h"
#include "framework/platform/programs.h"
#include "framework/platform/servicemanager.h"
#include "framework/platform/signals.h"
#include "framework/platform/stacktrace.h"
#include "framework/platform/win32_p.h"
#include "framework/platform/windowmanager.h"

// Fails the build unless the layer's constant equals the SDK macro. The message names both, e.g.
// "ErrorSuccess is not ERROR_SUCCESS". The macro is parenthesised so that composite macros are
// compared as a whole.
#define VX_SAME_VALUE(ours, macro) static_assert(Platform::ours == (macro), #ours " is not " #macro)

// Error codes, compared with the values the system reports through GetLastError.
VX_SAME_VALUE(ErrorSuccess, ERROR_SUCCESS);
VX_SAME_VALUE(ErrorFileNotFound, ERROR_FILE_NOT_FOUND);
VX_SAME_VALUE(ErrorPathNotFound, ERROR_PATH_NOT_FOUND);
VX_SAME_VALUE(ErrorAccessDenied, ERROR_ACCESS_DENIED);
VX_SAME_VALUE(ErrorInvalidHandle, ERROR_INVALID_HANDLE);
VX_SAME_VALUE(ErrorNotEnoughMemory, ERROR_NOT_ENOUGH_MEMORY);
VX_SAME_VALUE(ErrorGenFailure, ERROR_GEN_FAILURE);
VX_SAME_VALUE(ErrorNotSupported, ERROR_NOT_SUPPORTED);
VX_SAME_VALUE(ErrorInvalidParameter, ERROR_INVALID_PARAMETER);
VX_SAME_VALUE(ErrorBrokenPipe, ERROR_BROKEN_PIPE);
VX_SAME_VALUE(ErrorInsufficientBuffer, ERROR_INSUFFICIENT_BUFFER);
VX_SAME_VALUE(ErrorMoreData, ERROR_MORE_DATA);
VX_SAME_VALUE(ErrorDependentServicesRunning, ERROR_DEPENDENT_SERVICES_RUNNING);
VX_SAME_VALUE(ErrorInvalidServiceControl, ERROR_INVALID_SERVICE_CONTROL);
VX_SAME_VALUE(ErrorServiceAlreadyRunning, ERROR_SERVICE_ALREADY_RUNNING);
VX_SAME_VALUE(ErrorServiceDoesNotExist, ERROR_SERVICE_DOES_NOT_EXIST);
VX_SAME_VALUE(ErrorServiceCannotAcceptCtrl, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
VX_SAME_VALUE(ErrorServiceNotActive, ERROR_SERVICE_NOT_ACTIVE);
VX_SAME_VALUE(ErrorServiceMarkedForDelete, ERROR_SERVICE_MARKED_FOR_DELETE);
VX_SAME_VALUE(ErrorServiceExists, ERROR_SERVICE_EXISTS);
VX_SAME_VALUE(ErrorNoneMapped, ERROR_NONE_MAPPED);
VX_SAME_VALUE(ErrorInvalidAcl, ERROR_INVALID_ACL);

// Two more error codes, checked the same way.
VX_SAME_VALUE(ErrorCantAccessFile, ERROR_CANT_ACCESS_FILE);
VX_SAME_VALUE(ErrorFileExists, ERROR_FILE_EXISTS);

// ACE types and inheritance flags, checked separately from the access rights that follow.
VX_SAME_VALUE(AccessAllowedAceType, ACCESS_ALLOWED_ACE_TYPE);
VX_SAME_VALUE(AccessDeniedAceType, ACCESS_DENIED_ACE_TYPE);
VX_SAME_VALUE(ObjectInheritAce, OBJECT_INHERIT_ACE);
VX_SAME_VALUE(ContainerInheritAce, CONTAINER_INHERIT_ACE);
VX_SAME_VALUE(NoPropagateInheritAce, NO_PROPAGATE_INHERIT_ACE);
VX_SAME_VALUE(InheritOnlyAce, INHERIT_ONLY_ACE);
// The FILE_GENERIC_* and *_ALL_ACCESS macros combine several rights, so these lines also check
// that the layer built each combination the same way.
VX_SAME_VALUE(FileReadData, FILE_READ_DATA);
VX_SAME_VALUE(FileWriteData, FILE_WRITE_DATA);
VX_SAME_VALUE(FileExecute, FILE_EXECUTE);
VX_SAME_VALUE(FileGenericRead, FILE_GENERIC_READ);
VX_SAME_VALUE(FileGenericWrite, FILE_GENERIC_WRITE);
VX_SAME_VALUE(FileGenericExecute, FILE_GENERIC_EXECUTE);
VX_SAME_VALUE(FileAllAccess, FILE_ALL_ACCESS);
VX_SAME_VALUE(GenericAll, GENERIC_ALL);
VX_SAME_VALUE(GenericExecute, GENERIC_EXECUTE);
VX_SAME_VALUE(GenericWrite, GENERIC_WRITE);
VX_SAME_VALUE(GenericRead, GENERIC_READ);

// Access rights to the service manager and to services, then service types, start modes, states
// and controls.
VX_SAME_VALUE(ScManagerConnect, SC_MANAGER_CONNECT);
VX_SAME_VALUE(ScManagerCreateService, SC_MANAGER_CREATE_SERVICE);
VX_SAME_VALUE(ScManagerAllAccess, SC_MANAGER_ALL_ACCESS);
VX_SAME_VALUE(ReadControl, READ_CONTROL);
VX_SAME_VALUE(Delete, DELETE);
VX_SAME_VALUE(ServiceQueryConfig, SERVICE_QUERY_CONFIG);
VX_SAME_VALUE(ServiceChangeConfig, SERVICE_CHANGE_CONFIG);
VX_SAME_VALUE(ServiceQueryStatus, SERVICE_QUERY_STATUS);
VX_SAME_VALUE(ServiceEnumerateDependents, SERVICE_ENUMERATE_DEPENDENTS);
VX_SAME_VALUE(ServiceStart, SERVICE_START);
VX_SAME_VALUE(ServiceStop, SERVICE_STOP);
VX_SAME_VALUE(ServiceAllAccess, SERVICE_ALL_ACCESS);
VX_SAME_VALUE(ServiceWin32OwnProcess, SERVICE_WIN32_OWN_PROCESS);
VX_SAME_VALUE(ServiceAutoStart, SERVICE_AUTO_START);
VX_SAME_VALUE(ServiceDemandStart, SERVICE_DEMAND_START);
VX_SAME_VALUE(ServiceErrorNormal, SERVICE_ERROR_NORMAL);
VX_SAME_VALUE(ServiceNoChange, SERVICE_NO_CHANGE);
VX_SAME_VALUE(ServiceStopped, SERVICE_STOPPED);
VX_SAME_VALUE(ServiceStartPending, SERVICE_START_PENDING);
VX_SAME_VALUE(ServiceStopPending, SERVICE_STOP_PENDING);
VX_SAME_VALUE(ServiceRunning, SERVICE_RUNNING);
VX_SAME_VALUE(ServiceContinuePending, SERVICE_CONTINUE_PENDING);
VX_SAME_VALUE(ServicePausePending, SERVICE_PAUSE_PENDING);
VX_SAME_VALUE(ServicePaused, SERVICE_PAUSED);
VX_SAME_VALUE(ServiceControlStop, SERVICE_CONTROL_STOP);
VX_SAME_VALUE(ServiceActive, SERVICE_ACTIVE);

// The error-mode flag that suppresses the fault dialog, which the crash tests' child process sets.
VX_SAME_VALUE(SemNoGpFaultErrorBox, SEM_NOGPFAULTERRORBOX);

// SetWindowPos flags.
VX_SAME_VALUE(SwpNoSize, SWP_NOSIZE);
VX_SAME_VALUE(SwpNoMove, SWP_NOMOVE);
VX_SAME_VALUE(SwpShowWindow, SWP_SHOWWINDOW);

// The layer's own declarations of what the SDK lacks, against mingw-w64's headers, which have them.
VX_SAME_VALUE(Win32::FileRenameInformation, ::FileRenameInformation);
// These names come only with mingw-w64's headers. Here they are compared against the layer's own
// declarations, so this part needs those headers.
VX_SAME_VALUE(Win32::FileDispositionFlagDelete, FILE_DISPOSITION_FLAG_DELETE);
VX_SAME_VALUE(Win32::FileDispositionFlagPosixSemantics, FILE_DISPOSITION_FLAG_POSIX_SEMANTICS);
VX_SAME_VALUE(Win32::FileDispositionFlagIgnoreReadonlyAttribute,
              FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE);
// There is no macro for this value, so it is checked as the enumerator that follows
// FileIdExtdDirectoryRestartInfo.
VX_SAME_VALUE(Win32::FileDispositionInfoEx, FileIdExtdDirectoryRestartInfo + 1);
// The layer's struct stands in for the system's. The system reads it at its own offsets, so the
// size and each field's offset must match, or the fields would be read shifted.
static_assert(sizeof(Platform::Win32::RenameInformation) == sizeof(FILE_RENAME_INFORMATION));
static_assert(offsetof(Platform::Win32::RenameInformation, rootDirectory)
              == offsetof(FILE_RENAME_INFORMATION, RootDirectory));
static_assert(offsetof(Platform::Win32::RenameInformation, fileNameLength)
              == offsetof(FILE_RENAME_INFORMATION, FileNameLength));
// The name starts at this offset, right after the fixed fields.
static_assert(offsetof(Platform::Win32::RenameInformation, fileName)
              == offsetof(FILE_RENAME_INFORMATION, FileName));

#undef VX_SAME_VALUE
