/*
 * Keeps the last error code in Windows's own per-thread value.
 */
#include "framework/platform/lasterror.h"

#include <windows.h>

namespace Platform {

void setLastError(std::uint32_t code) { SetLastError(code); }

std::uint32_t lastError() { return GetLastError(); }

} // namespace Platform
