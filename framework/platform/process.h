#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Error-mode flag that keeps the fault dialog box from appearing.
constexpr unsigned int SemNoGpFaultErrorBox = 0x0002;

unsigned int errorMode();
void setErrorMode(unsigned int mode);

std::uint32_t currentProcessId();

// Whether the process exists and may be terminated by this one.
bool openProcess(std::uint32_t pid);
// Whether a process of that id is alive, whoever runs it.
bool processExists(std::uint32_t pid);
// The name of the program a live process runs, as lock files record it: Linux the file name of its
// executable, Windows that name without its extension; false when it cannot be read.
bool processProgramName(std::uint32_t pid, std::string &name);

// Asks the process to end; does not wait for it.
bool terminateProcess(std::uint32_t pid, unsigned int exitCode);

// As terminateProcess, but only while the process runs as user (as currentUser in busserver.h names
// one) and as nobody else, and runs the program named program (as processProgramName names it);
// false otherwise. What is checked and what is asked to end are one process, even when its id
// passes to another one meanwhile.
bool terminateProcessOf(std::uint32_t pid, const std::string &user, const std::string &program,
                        unsigned int exitCode);

// Ends this process with the code, running its exit handlers.
[[noreturn]] void exitProcess(int exitCode);
// Ends this process with the code at once: no exit handler runs and no buffered output is
// written, so other threads are never left running while the process tears itself down.
[[noreturn]] void terminateCurrentProcess(int exitCode);

} // namespace Platform
