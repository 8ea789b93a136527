#include "framework/platform/launcherpipe.h"
#include "framework/platform/win32_p.h"

#include <aclapi.h>

#include <vector>

namespace Platform {

namespace {

// Kernel handles are 32-bit values on 64-bit Windows too, so the pipe's int holds one; InvalidPipe is
// INVALID_HANDLE_VALUE's.
HANDLE handleOf(int pipe) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(pipe)); }
int pipeOf(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

// Identification only: the pipe's server learns who the tool is but cannot act as the tool, which may
// run with more rights than whoever created the pipe.
constexpr DWORD noImpersonation = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// Reading the messages whole needs the right to change the pipe's read mode; a pipe that grants only
// reading is read as a byte stream.
HANDLE openClient(const std::wstring &name)
{
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              noImpersonation, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
        return pipe;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, noImpersonation, nullptr);
}

// The pipe's owner; where the pipe records none, the user of the process that serves it.
std::vector<BYTE> pipeOwner(HANDLE pipe)
{
    PSID owner = nullptr;
    Win32::LocalMemory descriptor;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.descriptor())
        != ERROR_SUCCESS)
        return {};
    if (owner) {
        const BYTE *bytes = static_cast<const BYTE *>(owner);
        return std::vector<BYTE>(bytes, bytes + GetLengthSid(owner));
    }
    ULONG serverPid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverPid))
        return {};
    const Win32::ScopedHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid));
    return server.isValid() ? Win32::processUserSid(server.get()) : std::vector<BYTE>();
}

// The administrator: the local system account and the Administrators group, which owns what
// elevated administrators create.
bool isAdministrator(PSID sid)
{
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Only the launcher of this user, or one run by the administrator, may stop the tool.
bool ownerIsTrusted(HANDLE pipe)
{
    std::vector<BYTE> owner = pipeOwner(pipe);
    if (owner.empty())
        return false;
    std::vector<BYTE> self = Win32::processUserSid(GetCurrentProcess());
    return isAdministrator(owner.data()) || (!self.empty() && EqualSid(owner.data(), self.data()));
}

} // namespace

int openPipeForReading(const std::string &pipeName)
{
    HANDLE pipe = openClient(Win32::wide(pipeName));
    if (pipe == INVALID_HANDLE_VALUE)
        return InvalidPipe;
    if (!ownerIsTrusted(pipe)) {
        CloseHandle(pipe);
        return InvalidPipe;
    }
    return pipeOf(pipe);
}

bool readPipe(int pipe, char *buffer, std::size_t size, std::size_t *bytesRead, std::uint32_t *error)
{
    DWORD got = 0;
    const bool ok = ReadFile(handleOf(pipe), buffer, DWORD(size), &got, nullptr);
    *bytesRead = got;
    *error = ok ? ERROR_SUCCESS : GetLastError();
    return ok;
}

void closePipe(int pipe)
{
    if (pipe != InvalidPipe)
        CloseHandle(handleOf(pipe));
}

} // namespace Platform
