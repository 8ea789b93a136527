// Child process of the signal, stack and process tests:
//   crasher segv | abort  - installs the crash handler, which prints the stack lines, and crashes
//   crasher interrupt     - interrupts its console and waits up to 30 s for the handler; 0 when it ran
//   crasher wait          - waits up to 60 s, to be opened and terminated
//   crasher segv-in-handler | abort-in-handler | abort-twice - crashes again inside the crash handler
//   crasher exit | terminate - registers an exit handler and ends with 9 through the layer
#include "framework/platform/process.h"
#include "framework/platform/signals.h"
#include "framework/platform/stacktrace.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HANDLE interrupted = nullptr;

// The stack lines as the framework's crash path writes them.
void printStack(int signal)
{
    std::printf("crash handler: %d\n", signal);
    void *frames[Platform::MaxStackFrames];
    const int count = Platform::captureStackBackTrace(frames, Platform::MaxStackFrames);
    for (int i = 0; i < count; ++i) {
        Platform::SymbolInfo symbol;
        if (!Platform::symbolFromAddress(frames[i], &symbol)) {
            symbol.name = "??";
            symbol.address = reinterpret_cast<std::uint64_t>(frames[i]);
        }
        std::printf("%i: %s - 0x%llX\n", count - 1 - i, symbol.name.c_str(),
                    static_cast<unsigned long long>(symbol.address));
    }
    std::fflush(stdout);
}

void onInterrupt(int signal)
{
    std::printf("interrupt handler: %d on thread %lu\n", signal, GetCurrentThreadId());
    std::fflush(stdout);
    SetEvent(interrupted);
}

int interruptSelf()
{
    interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A parent that ignores interrupts passes that on; this process takes them again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    Platform::installSignalHandler(Platform::SignalInterrupt, onInterrupt);
    std::printf("main thread %lu\n", GetCurrentThreadId());
    std::fflush(stdout);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::printf("no console: error %lu\n", GetLastError());
        return 3;
    }
    return WaitForSingleObject(interrupted, 30000) == WAIT_OBJECT_0 ? 0 : 1;
}

void announceExitHandler()
{
    std::printf("exit handler ran\n");
    std::fflush(stdout);
}

int endWithNine(bool terminate)
{
    std::atexit(announceExitHandler);
    if (terminate)
        Platform::terminateCurrentProcess(9);
    Platform::exitProcess(9);
}

} // namespace

// Kept out of line and exported by name so that the test finds it in the stack lines.
extern "C" __declspec(noinline) void vxCrashByNullWrite(volatile int *target) { *target = 1; }

extern "C" __declspec(noinline) void vxCrashByAbort() { std::abort(); }

namespace {

void crashByNullWrite() { vxCrashByNullWrite(nullptr); }

void (*secondCrash)() = nullptr;

void crashAgainInHandler(int signal)
{
    std::printf("crash handler: %d\n", signal);
    std::fflush(stdout);
    secondCrash();
}

// Crashes with the first function, and inside the handler once more with the second.
void crashTwice(int signal, void (*first)(), void (*second)())
{
    secondCrash = second;
    Platform::installSignalHandler(signal, crashAgainInHandler);
    first();
}

} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    // The system's own name for the flag: <windows.h> defines it as a macro.
    Platform::setErrorMode(Platform::errorMode() | SEM_NOGPFAULTERRORBOX);
    Platform::initSymbols();
    if (std::strcmp(mode, "segv") == 0) {
        Platform::installSignalHandler(Platform::SignalSegmentationFault, printStack);
        vxCrashByNullWrite(nullptr);
    } else if (std::strcmp(mode, "abort") == 0) {
        Platform::installSignalHandler(Platform::SignalAbort, printStack);
        vxCrashByAbort();
    } else if (std::strcmp(mode, "interrupt") == 0) {
        return interruptSelf();
    } else if (std::strcmp(mode, "segv-in-handler") == 0) {
        crashTwice(Platform::SignalSegmentationFault, crashByNullWrite, crashByNullWrite);
    } else if (std::strcmp(mode, "abort-in-handler") == 0) {
        crashTwice(Platform::SignalAbort, vxCrashByAbort, crashByNullWrite);
    } else if (std::strcmp(mode, "abort-twice") == 0) {
        crashTwice(Platform::SignalAbort, vxCrashByAbort, vxCrashByAbort);
    } else if (std::strcmp(mode, "exit") == 0 || std::strcmp(mode, "terminate") == 0) {
        return endWithNine(std::strcmp(mode, "terminate") == 0);
    } else if (std::strcmp(mode, "wait") == 0) {
        Sleep(60000);
        return 0;
    }
    return 2;
}
