#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// A program built beside the test program, as a full Windows path.
std::wstring helperPath(const wchar_t *name);

// A name no other run of the tests uses at the same time.
std::wstring uniqueName(const wchar_t *prefix);

struct ProcessResult
{
    bool started = false;
    DWORD exitCode = 0;
    std::string output; // standard output and standard error
};

// Runs the command line to its end (at most timeoutMs), with the flags given to CreateProcess, and
// calls whileRunning once with the child's process id after it started.
ProcessResult runProcess(const std::wstring &commandLine, DWORD creationFlags = 0,
                         const std::function<void(DWORD pid)> &whileRunning = {}, DWORD timeoutMs = 60000);

// Whether the tests run under Wine rather than Windows: cases assert what Windows does and name the
// difference where Wine behaves otherwise.
bool isWine();

// Whether Windows lets this process change the foreground window now: when nothing is in the
// foreground, or the foreground window is this process's own or its console's. Wine lets every
// process do so.
bool mayTakeForeground();

// Lets this process name another principal than itself as an object's owner: the right to restore
// files, which an administrator may enable. False where it may not.
bool enableRestorePrivilege();

// This process's TOKEN_USER record, the user's security identifier in it.
std::vector<BYTE> tokenUser();

// Whether this process runs elevated, as installing and controlling services needs; cases that need it
// skip with a message for a standard user.
bool isElevated();

// UTF-8 and UTF-16 both ways, for names that need not be ASCII (a user profile's temporary directory).
std::string utf8(const std::wstring &text);
std::wstring wide(const std::string &text);

// Polls until the condition holds or the time is up, pumping this thread's window messages meanwhile.
bool waitFor(const std::function<bool()> &condition, DWORD timeoutMs = 30000);

} // namespace TestSupport
