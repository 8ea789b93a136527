/*
 * Windows helpers for the platform tests: locating helper executables beside the test binary,
 * making unique names, checking the environment (Wine, elevation, foreground rights), reading the
 * token and converting between UTF-8 and UTF-16. runProcess is the main path. It starts a child
 * with its output going into a pipe, drains that pipe on a thread, lets the caller act while the
 * child runs, ends the child on timeout, and returns the exit code and output. waitFor polls a
 * condition while pumping this thread's messages.
 */
#include "testsupport.h"

#include <thread>

namespace TestSupport {

std::wstring helperPath(const wchar_t *name)
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps the directory and its trailing separator. With no separator found, npos + 1 wraps to
    // 0, so only the name is returned.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

std::wstring uniqueName(const wchar_t *prefix)
{
    static LONG counter = 0;
    // For example, prefix "svc" in process 1234 gives "svc1234_1", then "svc1234_2". The increment
    // is atomic, so concurrent threads never get the same number.
    return std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"_"
        + std::to_wstring(InterlockedIncrement(&counter));
}

bool isWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Only Wine's ntdll exports wine_get_version.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool enableRestorePrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return false;
    TOKEN_PRIVILEGES privileges = { 1, { { { 0, 0 }, SE_PRIVILEGE_ENABLED } } };
    // AdjustTokenPrivileges still returns success when the privilege is not held, setting
    // ERROR_NOT_ALL_ASSIGNED instead. That is why the last error is checked as well.
    const bool enabled = LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &privileges.Privileges[0].Luid)
        && AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)
        && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

std::vector<BYTE> tokenUser()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    // The first call only reports the size needed; the second fills a buffer of that size with the
    // TOKEN_USER data.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return buffer;
}

bool isElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    // Reports not elevated when the token or its elevation cannot be read.
    return read && elevation.TokenIsElevated;
}

std::string utf8(const std::wstring &text)
{
    const int length
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

std::wstring wide(const std::string &text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

// Taking the foreground is allowed when there is no foreground window, when it is this console, or
// when this process owns it.
bool mayTakeForeground()
{
    const HWND foreground = GetForegroundWindow();
    if (!foreground || foreground == GetConsoleWindow())
        return true;
    DWORD owner = 0;
    GetWindowThreadProcessId(foreground, &owner);
    return owner == GetCurrentProcessId();
}

namespace {

std::string drain(HANDLE pipe)
{
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    // Ends when ReadFile fails or reads nothing, which happens once every write end of the pipe is
    // closed.
    while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        output.append(buffer, got);
    return output;
}

} // namespace

ProcessResult runProcess(const std::wstring &commandLine, DWORD creationFlags,
                         const std::function<void(DWORD)> &whileRunning, DWORD timeoutMs)
{
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit { sizeof(inherit), nullptr, TRUE };
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return result;
    // Only the write end is inherited by the child; the parent keeps the read end to itself.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process {};
    // CreateProcessW may modify the command-line buffer, so it gets a writable copy.
    std::wstring mutableLine = commandLine;
    result.started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, creationFlags,
                                    nullptr, nullptr, &startup, &process);
    // The parent's copy of the write end must be closed, or drain would never see the end of the
    // output.
    CloseHandle(writeEnd);
    if (!result.started) {
        CloseHandle(readEnd);
        return result;
    }
    std::string output;
    // Reading runs alongside the child so that output larger than the pipe's buffer cannot block
    // the child before it exits.
    std::thread reader([&] { output = drain(readEnd); });
    if (whileRunning)
        whileRunning(process.dwProcessId);
    // After the timeout the child is terminated with 0xDEAD, which then becomes the reported exit
    // code. The infinite wait makes sure it has really ended before its code is read.
    if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    // Joined before output is read, since the reader thread writes it.
    reader.join();
    result.output = output;
    CloseHandle(readEnd);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

bool waitFor(const std::function<bool()> &condition, DWORD timeoutMs)
{
    // The condition is checked at least once, even with a timeout of 0, and then about every 20
    // ms. Messages are pumped each turn so that this thread's windows keep responding while it
    // waits.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
}

} // namespace TestSupport
