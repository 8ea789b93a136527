// A service for the service-manager tests: "testservice NAME" runs as the service NAME, reports
// running, and on the stop control reports stop pending, then stopped; where the event
// "Global\NAME_mayStop" exists, stopped only once it is set. "testservice NAME PORTFILE" also
// listens on a free TCP port of 127.0.0.1 while it runs, and writes that port into PORTFILE.
#include <windows.h>
#include <winsock2.h>

#include <string>

namespace {

wchar_t serviceName[256];
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;
const wchar_t *portFile = nullptr;

void report(DWORD state, DWORD waitHint = 0)
{
    static DWORD checkPoint = 0;
    SERVICE_STATUS status {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++checkPoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void *, void *)
{
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING, 500);
        SetEvent(stopRequested);
        return NO_ERROR;
    }
    return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// The listening socket stays open until the process ends.
void listenAndTellPort()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0
        || listen(listener, 5) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    const std::string port = std::to_string(ntohs(address.sin_port));
    const HANDLE file = CreateFileW(portFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, port.data(), DWORD(port.size()), &written, nullptr);
    CloseHandle(file);
}

void WINAPI serviceMain(DWORD, wchar_t **)
{
    statusHandle = RegisterServiceCtrlHandlerExW(serviceName, control, nullptr);
    if (!statusHandle)
        return;
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_START_PENDING, 1000);
    report(SERVICE_RUNNING);
    if (portFile)
        listenAndTellPort();
    WaitForSingleObject(stopRequested, INFINITE);
    // Stop pending until the test saw it, when the test asks for that: otherwise stopped may be
    // reported before the stop control's own answer.
    const std::wstring mayStopName = std::wstring(L"Global\\") + serviceName + L"_mayStop";
    if (HANDLE mayStop = OpenEventW(SYNCHRONIZE, FALSE, mayStopName.c_str())) {
        WaitForSingleObject(mayStop, 60000);
        CloseHandle(mayStop);
    }
    report(SERVICE_STOPPED);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 2;
    lstrcpynW(serviceName, argv[1], 256);
    if (argc > 2)
        portFile = argv[2];
    SERVICE_TABLE_ENTRYW table[] = { { serviceName, serviceMain }, { nullptr, nullptr } };
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
