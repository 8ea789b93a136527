/*
 * Each function opens the target process by id with only the access it needs and asks the system
 * through that handle. ScopedHandle closes the handle on every return. terminateProcessOf runs its
 * user check, its program check and the termination on one handle, so all three concern the same
 * process.
 */
#include "framework/platform/process.h"
#include "framework/platform/win32_p.h"

#include <sddl.h>

#include <cstdlib>
#include <vector>

namespace Platform {

unsigned int errorMode() { return GetErrorMode(); }

void setErrorMode(unsigned int mode) { SetErrorMode(mode); }

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

bool openProcess(std::uint32_t pid)
{
    // Terminate rights are requested, so true means this process could also end the target, not
    // merely see it.
    const Win32::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    return process.isValid();
}

bool processExists(std::uint32_t pid)
{
    const Win32::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Access denied still shows that a process with that id exists; it only belongs to someone
    // this process may not query.
    if (!process.isValid())
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD exitCode = 0;
    return GetExitCodeProcess(process.get(), &exitCode) && exitCode == STILL_ACTIVE;
}

namespace {

bool programNameOf(HANDLE process, std::string &name)
{
    wchar_t path[MAX_PATH * 4];
    DWORD length = DWORD(sizeof(path) / sizeof(path[0]));
    // length goes in as the buffer size in characters and comes back as the path's length without
    // the terminator.
    if (!QueryFullProcessImageNameW(process, 0, path, &length))
        return false;
    std::wstring program(path, length);
    // Keeps what follows the last separator and drops only the last extension: "C:\Tools\tool.exe"
    // gives "tool", and "a.b.exe" gives "a.b".
    program.erase(0, program.find_last_of(L"\\/") + 1);
    const std::size_t dot = program.find_last_of(L'.');
    if (dot != std::wstring::npos)
        program.resize(dot);
    name = Win32::utf8(program);
    return true;
}

} // namespace

bool processProgramName(std::uint32_t pid, std::string &name)
{
    const Win32::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process.isValid() && programNameOf(process.get(), name);
}

bool terminateProcess(std::uint32_t pid, unsigned int exitCode)
{
    const Win32::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    return process.isValid() && TerminateProcess(process.get(), exitCode);
}

namespace {

bool runsAs(HANDLE process, const std::string &user)
{
    std::vector<BYTE> sid = Win32::processUserSid(process);
    PSID wanted = nullptr;
    // user is a SID in string form. The system allocates the converted SID, which is freed with
    // LocalFree once compared.
    if (sid.empty() || !ConvertStringSidToSidA(user.c_str(), &wanted))
        return false;
    const bool same = EqualSid(sid.data(), wanted);
    LocalFree(wanted);
    return same;
}

} // namespace

// The handle holds the process: what it checks is what it terminates.
bool terminateProcessOf(std::uint32_t pid, const std::string &user, const std::string &program,
                        unsigned int exitCode)
{
    const Win32::ScopedHandle process(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    std::string running;
    return process.isValid() && runsAs(process.get(), user) && programNameOf(process.get(), running)
        && running == program && TerminateProcess(process.get(), exitCode);
}

void exitProcess(int exitCode) { std::exit(exitCode); }

void terminateCurrentProcess(int exitCode)
{
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
    // Not reached: terminating the own process does not return.
    std::_Exit(exitCode);
}

} // namespace Platform
