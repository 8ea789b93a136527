#pragma once

#include <cstdint>

namespace Platform {

// Constants that carry a value Windows defines as a macro are named after the macro in
// UpperCamelCase, a capital for each of its words (error_more_data: ErrorMoreData, swp_nosize:
// SwpNoSize), so that they never meet the macros whatever the include order, and a search for
// the macro's name without its underscores, ignoring case, finds them.

// Error codes, with the values Windows gives them.
constexpr std::uint32_t ErrorSuccess = 0;
constexpr std::uint32_t ErrorFileNotFound = 2;
constexpr std::uint32_t ErrorPathNotFound = 3;
constexpr std::uint32_t ErrorAccessDenied = 5;
constexpr std::uint32_t ErrorInvalidHandle = 6;
constexpr std::uint32_t ErrorNotEnoughMemory = 8;
constexpr std::uint32_t ErrorGenFailure = 31;
constexpr std::uint32_t ErrorNotSupported = 50;
constexpr std::uint32_t ErrorInvalidParameter = 87;
constexpr std::uint32_t ErrorBrokenPipe = 109;
constexpr std::uint32_t ErrorInsufficientBuffer = 122;
constexpr std::uint32_t ErrorMoreData = 234;
constexpr std::uint32_t ErrorDependentServicesRunning = 1051;
constexpr std::uint32_t ErrorInvalidServiceControl = 1052;
constexpr std::uint32_t ErrorServiceAlreadyRunning = 1056;
constexpr std::uint32_t ErrorServiceDoesNotExist = 1060;
constexpr std::uint32_t ErrorServiceCannotAcceptCtrl = 1061;
constexpr std::uint32_t ErrorServiceNotActive = 1062;
constexpr std::uint32_t ErrorServiceMarkedForDelete = 1072;
constexpr std::uint32_t ErrorServiceExists = 1073;
constexpr std::uint32_t ErrorNoneMapped = 1332;
constexpr std::uint32_t ErrorInvalidAcl = 1336;

// The calling thread's last error code, as the Windows calls of the Parts leave it.
void setLastError(std::uint32_t code);
std::uint32_t lastError();

} // namespace Platform
