#include "framework/platform/signals.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace Platform {

namespace {

struct Mapping
{
    int framework;
    int native;
};

constexpr Mapping mappings[] = { { SignalInterrupt, SIGINT },
                                 { SignalSegmentationFault, SIGSEGV },
                                 { SignalTerminate, SIGTERM },
                                 { SignalAbort, SIGABRT } };
constexpr int mappingCount = sizeof(mappings) / sizeof(mappings[0]);

std::atomic<SignalHandler> handlers[mappingCount];
int wakePipe[2] = { -1, -1 };
std::once_flag watcherOnce;

int indexOf(int frameworkSignal)
{
    for (int i = 0; i < mappingCount; ++i) {
        if (mappings[i].framework == frameworkSignal)
            return i;
    }
    return -1;
}

int indexOfNative(int nativeSignal)
{
    for (int i = 0; i < mappingCount; ++i) {
        if (mappings[i].native == nativeSignal)
            return i;
    }
    return -1;
}

bool runsOnWatcher(int nativeSignal) { return nativeSignal == SIGINT || nativeSignal == SIGTERM; }

void watchSignals()
{
    for (;;) {
        unsigned char index = 0;
        const ssize_t got = ::read(wakePipe[0], &index, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        const SignalHandler handler = handlers[index].load();
        if (handler)
            handler(mappings[index].framework);
    }
}

void startWatcher()
{
    if (::pipe2(wakePipe, O_CLOEXEC) != 0)
        return;
    std::thread(watchSignals).detach();
}

// Only async-signal-safe work here for interrupt and terminate: the watcher does the rest.
void nativeHandler(int nativeSignal)
{
    const int index = indexOfNative(nativeSignal);
    if (index < 0)
        return;
    if (runsOnWatcher(nativeSignal)) {
        const int savedErrno = errno;
        const unsigned char byte = static_cast<unsigned char>(index);
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
        errno = savedErrno;
        return;
    }
    const SignalHandler handler = handlers[index].load();
    if (handler)
        handler(mappings[index].framework);
    // The signal is blocked while this runs; raised again it takes the action now in force.
    ::raise(nativeSignal);
}

} // namespace

bool installSignalHandler(int signal, SignalHandler handler)
{
    const int index = indexOf(signal);
    if (index < 0)
        return false;
    const int native = mappings[index].native;
    if (runsOnWatcher(native)) {
        std::call_once(watcherOnce, startWatcher);
        if (wakePipe[1] < 0)
            return false;
    }
    handlers[index].store(handler);
    struct sigaction action = {};
    action.sa_handler = nativeHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(native, &action, nullptr) == 0;
}

void restoreDefaultSignalHandler(int signal)
{
    const int index = indexOf(signal);
    if (index < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(mappings[index].native, &action, nullptr);
}

} // namespace Platform
