#pragma once

#include <cstdint>

namespace Platform {

// The calling thread's last error code, as the Windows calls of the Parts leave it.
void setLastError(std::uint32_t code);
std::uint32_t lastError();

} // namespace Platform
