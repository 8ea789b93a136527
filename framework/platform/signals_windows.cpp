#include "framework/platform/signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace Platform {

namespace {

std::atomic<SignalHandler> interruptHandler { nullptr };
std::atomic<SignalHandler> terminateHandler { nullptr };
std::atomic<SignalHandler> segmentationFaultHandler { nullptr };
std::atomic<SignalHandler> abortHandler { nullptr };
std::atomic<bool> crashing { false };

// The crash path logs, symbolises the stack and talks to the bus: as much room as Linux gives it.
constexpr ULONG crashStackSize = 512 * 1024;

std::atomic<SignalHandler> *slotOf(int signal)
{
    switch (signal) {
    case SignalInterrupt:
        return &interruptHandler;
    case SignalTerminate:
        return &terminateHandler;
    case SignalSegmentationFault:
        return &segmentationFaultHandler;
    case SignalAbort:
        return &abortHandler;
    default:
        return nullptr;
    }
}

bool isTerminateEvent(DWORD event)
{
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// The system runs this on a thread of its own, so the handler may log, start threads and post events.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    const bool terminate = isTerminateEvent(event);
    const SignalHandler handler = (terminate ? terminateHandler : interruptHandler).load();
    if (!handler)
        return FALSE;
    handler(terminate ? SignalTerminate : SignalInterrupt);
    // The process ends as soon as a close, log-off or shut-down handler returns; waiting here lets the
    // stop that the handler began end it instead.
    if (terminate)
        Sleep(INFINITE);
    return TRUE;
}

// What Linux reports as a segmentation fault.
bool isSegmentationFault(DWORD code)
{
    return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_STACK_OVERFLOW;
}

LONG WINAPI endOnFault(EXCEPTION_POINTERS *exception)
{
    if (isSegmentationFault(exception->ExceptionRecord->ExceptionCode))
        TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

// From here on a fault on any thread, the handler's own included, or a second crash ends the process
// at once with 1: a crash handler never runs twice, nor on top of itself.
void beginCrash()
{
    if (crashing.exchange(true))
        TerminateProcess(GetCurrentProcess(), 1);
    AddVectoredExceptionHandler(1, endOnFault);
}

// Runs on the crashing thread. A fault the handler saw ends the process with the exception's code, as
// the default action does, but without handing it to a debugger or the fault reporting.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *exception)
{
    const SignalHandler handler = segmentationFaultHandler.load();
    if (!handler || !isSegmentationFault(exception->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    beginCrash();
    restoreDefaultSignalHandler(SignalSegmentationFault);
    handler(SignalSegmentationFault);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() raises SIGABRT; when this returns, the run-time library ends the process.
void onAbort(int)
{
    const SignalHandler handler = abortHandler.load();
    if (!handler)
        return;
    beginCrash();
    // The run-time library resets the handler as it calls it; an abort inside it comes back here.
    std::signal(SIGABRT, onAbort);
    handler(SignalAbort);
    restoreDefaultSignalHandler(SignalAbort);
}

bool installNative(int signal)
{
    switch (signal) {
    case SignalInterrupt:
    case SignalTerminate: {
        // One registration serves both: registered twice, it would be called twice for one event.
        static const bool registered = SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        return registered;
    }
    case SignalSegmentationFault:
        SetUnhandledExceptionFilter(onUnhandledException);
        return true;
    default:
        return std::signal(SIGABRT, onAbort) != SIG_ERR;
    }
}

} // namespace

bool installSignalHandler(int signal, SignalHandler handler)
{
    std::atomic<SignalHandler> *slot = slotOf(signal);
    if (!slot)
        return false;
    if (signal == SignalSegmentationFault || signal == SignalAbort)
        prepareThreadForCrashes();
    slot->store(handler);
    return installNative(signal);
}

// The console handler stays registered once and passes events on while it has no handler.
void restoreDefaultSignalHandler(int signal)
{
    std::atomic<SignalHandler> *slot = slotOf(signal);
    if (!slot)
        return;
    slot->store(nullptr);
    if (signal == SignalSegmentationFault)
        SetUnhandledExceptionFilter(nullptr);
    else if (signal == SignalAbort)
        std::signal(SIGABRT, SIG_DFL);
}

// The stack a thread keeps back for its exception handler when it overflows.
void prepareThreadForCrashes()
{
    thread_local const bool prepared = [] {
        ULONG reserve = crashStackSize;
        return SetThreadStackGuarantee(&reserve) != 0;
    }();
    (void)prepared;
}

} // namespace Platform
