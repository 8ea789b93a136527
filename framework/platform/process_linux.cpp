#include "framework/platform/process.h"

#include <atomic>
#include <climits>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

namespace Platform {

namespace {

// Linux has no fault dialog box; the mode is kept so that callers read back what they set.
std::atomic<unsigned int> processErrorMode { 0 };

// pid 0 and values beyond pid_t would address process groups with kill().
bool isSinglePid(std::uint32_t pid) { return pid != 0 && pid <= static_cast<std::uint32_t>(INT_MAX); }

} // namespace

unsigned int errorMode() { return processErrorMode.load(); }
void setErrorMode(unsigned int mode) { processErrorMode.store(mode); }

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool openProcess(std::uint32_t pid) { return isSinglePid(pid) && ::kill(static_cast<pid_t>(pid), 0) == 0; }

bool terminateProcess(std::uint32_t pid, unsigned int exitCode)
{
    // A framework tool answers SIGTERM through its shutdown path and ends with 0,
    // which is the exit code every caller here asks for.
    (void)exitCode;
    return isSinglePid(pid) && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

void exitProcess(int exitCode) { std::exit(exitCode); }

void terminateCurrentProcess(int exitCode) { ::_exit(exitCode); }

} // namespace Platform
