// A service for the service-manager tests: "testservice NAME" runs as the service NAME, reports
// running, and on the stop control reports stop pending, then stopped; where the event
// "Global\NAME_mayStop" exists, stopped only once it is set.
#include <windows.h>

#include <string>

namespace {

wchar_t serviceName[256];
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;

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

void WINAPI serviceMain(DWORD, wchar_t **)
{
    statusHandle = RegisterServiceCtrlHandlerExW(serviceName, control, nullptr);
    if (!statusHandle)
        return;
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_START_PENDING, 1000);
    report(SERVICE_RUNNING);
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
    SERVICE_TABLE_ENTRYW table[] = { { serviceName, serviceMain }, { nullptr, nullptr } };
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
