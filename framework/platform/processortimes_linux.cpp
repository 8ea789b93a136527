/*
 * Samples /proc/stat and the process clock. Each "cpuN" line for a processor in this process's
 * affinity mask adds its columns, converted from clock ticks to nanoseconds, to total. Its idle
 * and I/O-wait columns also go to idle. When the affinity mask or the tick rate cannot be read,
 * every field stays 0.
 */
#include "framework/platform/processortimes.h"

#include "framework/platform/descriptor_linux_p.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace Platform {

namespace {

// /proc/stat's columns after "cpuN": user nice system idle iowait irq softirq steal (guest time is
// counted in user and nice already); waiting for I/O leaves the processor free.
enum Column { User, Nice, System, Idle, IoWait, Irq, SoftIrq, Steal, ColumnCount };

std::string procStat()
{
    std::string text;
    const Descriptor stat(::open("/proc/stat", O_RDONLY | O_CLOEXEC));
    if (!stat.isOpen())
        return text;
    char buffer[16384];
    // Reads until read returns 0 or fails; an unreadable file leaves the text empty, so no
    // processor is counted.
    for (ssize_t got; (got = ::read(stat.fd(), buffer, sizeof(buffer))) > 0;)
        text.append(buffer, std::size_t(got));
    return text;
}

// The processor number of a "cpuN" line, -1 for any other line (the summed "cpu" line included).
int processorOf(const char *line)
{
    // The summed "cpu" line has a space at position 3, so the digit test excludes it.
    if (std::strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9')
        return -1;
    return int(std::strtol(line + 3, nullptr, 10));
}

void addLine(const char *line, ProcessorTimes &times, std::uint64_t nanosecondsPerTick)
{
    // Parsing starts at the first space after "cpuN", and strtoull skips the spaces before each
    // number. Columns the line lacks stay 0.
    const char *field = std::strchr(line, ' ');
    std::uint64_t values[ColumnCount] = {};
    for (int column = 0; column < ColumnCount && field; ++column) {
        char *end = nullptr;
        values[column] = std::strtoull(field, &end, 10);
        field = end;
    }
    std::uint64_t total = 0;
    for (std::uint64_t value : values)
        total += value;
    // With 100 ticks per second a tick is 10,000,000 ns. The line "cpu2 10 0 5 80 5 0 0 0" then
    // adds 1,000,000,000 ns to total and 850,000,000 ns to idle.
    times.idle += (values[Idle] + values[IoWait]) * nanosecondsPerTick;
    times.total += total * nanosecondsPerTick;
}

std::uint64_t ownProcessTime()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

} // namespace

ProcessorTimes processorTimes()
{
    ProcessorTimes times;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || ticksPerSecond <= 0)
        return times;
    const std::uint64_t nanosecondsPerTick = 1000000000u / std::uint64_t(ticksPerSecond);
    times.ownProcess = ownProcessTime();
    const std::string text = procStat();
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const int processor = processorOf(text.c_str() + begin);
        // The CPU_SETSIZE bound keeps CPU_ISSET inside the mask for processor numbers beyond it.
        if (processor >= 0 && processor < CPU_SETSIZE && CPU_ISSET(processor, &allowed)) {
            // The copy ends at the newline, so the parse cannot run on into the next line.
            addLine(text.substr(begin, end - begin).c_str(), times, nanosecondsPerTick);
            ++times.processors;
        }
        begin = end + 1;
    }
    return times;
}

} // namespace Platform
