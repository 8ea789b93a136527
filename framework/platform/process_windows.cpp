#include "framework/platform/process.h"
#include "framework/platform/win32_p.h"

#include <cstdlib>

namespace Platform {

unsigned int errorMode() { return GetErrorMode(); }

void setErrorMode(unsigned int mode) { SetErrorMode(mode); }

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

bool openProcess(std::uint32_t pid)
{
    const Win32::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    return process.isValid();
}

bool terminateProcess(std::uint32_t pid, unsigned int exitCode)
{
    const Win32::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    return process.isValid() && TerminateProcess(process.get(), exitCode);
}

void exitProcess(int exitCode) { std::exit(exitCode); }

void terminateCurrentProcess(int exitCode)
{
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
    // Not reached: terminating the own process does not return.
    std::_Exit(exitCode);
}

} // namespace Platform
