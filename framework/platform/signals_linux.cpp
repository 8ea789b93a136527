#include "framework/platform/signals.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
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

// The crash path logs, symbolises the stack and talks to the bus: far more than the
// system's minimum signal stack holds, the more so in a build with sanitizers.
constexpr std::size_t crashStackSize = 512 * 1024;

std::atomic<SignalHandler> handlers[mappingCount];
int wakePipe[2] = { -1, -1 };
std::once_flag watcherOnce;
// Set by the first crash; any fault after it is a fault of the crash path or a crash racing it.
std::atomic<bool> crashing { false };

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

// The thread's own signal stack, released when the thread ends. A larger stack that is
// already in place (a sanitizer's) is kept.
class CrashStack
{
public:
    CrashStack()
    {
        stack_t current = {};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)
            && current.ss_size >= crashStackSize)
            return;
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        void *memory = ::mmap(nullptr, crashStackSize + page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return;
        // A guard page below, so that overrunning this stack faults instead of writing over a neighbour.
        ::mprotect(memory, page, PROT_NONE);
        stack_t stack = {};
        stack.ss_sp = static_cast<char *>(memory) + page;
        stack.ss_size = crashStackSize;
        if (::sigaltstack(&stack, &m_previous) != 0) {
            ::munmap(memory, crashStackSize + page);
            return;
        }
        m_memory = memory;
        m_mappedSize = crashStackSize + page;
    }

    ~CrashStack()
    {
        if (!m_memory)
            return;
        ::sigaltstack(&m_previous, nullptr);
        ::munmap(m_memory, m_mappedSize);
    }

    CrashStack(const CrashStack &) = delete;
    CrashStack &operator=(const CrashStack &) = delete;

private:
    void *m_memory = nullptr;
    std::size_t m_mappedSize = 0;
    stack_t m_previous = {};
};

void watchSignals()
{
    prepareThreadForCrashes();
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

void handleCrash(int index, int nativeSignal)
{
    // Not deferred while it runs: a fault inside the handler comes back here instead of
    // killing the process by the signal, and so does a crash on another thread meanwhile.
    if (crashing.exchange(true))
        ::_exit(1);
    const SignalHandler handler = handlers[index].load();
    if (handler)
        handler(mappings[index].framework);
    // A crash must not resume: the signal raised again ends the process by its default
    // action once the handler returns.
    restoreDefaultSignalHandler(mappings[index].framework);
    ::raise(nativeSignal);
}

// Only async-signal-safe work here for interrupt and terminate: the watcher does the rest.
void nativeHandler(int nativeSignal)
{
    const int index = indexOfNative(nativeSignal);
    if (index < 0)
        return;
    if (!runsOnWatcher(nativeSignal)) {
        handleCrash(index, nativeSignal);
        return;
    }
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(index);
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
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
    } else {
        prepareThreadForCrashes();
    }
    handlers[index].store(handler);
    struct sigaction action = {};
    action.sa_handler = nativeHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (!runsOnWatcher(native))
        action.sa_flags |= SA_ONSTACK | SA_NODEFER;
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

void prepareThreadForCrashes() { thread_local CrashStack stack; }

} // namespace Platform
