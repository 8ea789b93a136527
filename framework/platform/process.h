#pragma once

#include <cstdint>

namespace Platform {

// Error-mode flag that keeps the fault dialog box from appearing.
constexpr unsigned int SemNoGpFaultErrorBox = 0x0002;

unsigned int errorMode();
void setErrorMode(unsigned int mode);

std::uint32_t currentProcessId();

// Whether the process exists and may be terminated by this one.
bool openProcess(std::uint32_t pid);
// Asks the process to end; does not wait for it.
bool terminateProcess(std::uint32_t pid, unsigned int exitCode);

// Ends this process with the code, running its exit handlers.
[[noreturn]] void exitProcess(int exitCode);
// Ends this process with the code at once: no exit handler runs and no buffered output is
// written, so other threads are never left running while the process tears itself down.
[[noreturn]] void terminateCurrentProcess(int exitCode);

} // namespace Platform
