#include "framework/platform/processortimes.h"

#include <windows.h>

namespace Platform {

namespace {

// FILETIME counts 100-nanosecond intervals.
std::uint64_t nanoseconds(const FILETIME &time)
{
    return ((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100u;
}

int processorsAllowed()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 0;
    int count = 0;
    for (; process; process &= process - 1)
        ++count;
    return count;
}

} // namespace

// The system's times cover every processor; their shares stand for those the process may use.
ProcessorTimes processorTimes()
{
    ProcessorTimes times;
    FILETIME idle {}, kernel {}, user {};
    FILETIME created {}, exited {}, ownKernel {}, ownUser {};
    const int processors = processorsAllowed();
    if (processors == 0 || !GetSystemTimes(&idle, &kernel, &user)
        || !GetProcessTimes(GetCurrentProcess(), &created, &exited, &ownKernel, &ownUser))
        return times;
    times.processors = processors;
    times.idle = nanoseconds(idle);
    // The kernel's time includes the idle time.
    times.total = nanoseconds(kernel) + nanoseconds(user);
    times.ownProcess = nanoseconds(ownKernel) + nanoseconds(ownUser);
    return times;
}

} // namespace Platform
