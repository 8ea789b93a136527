#pragma once

#include <cstdint>

namespace Platform {

// What the processors this process may run on have spent their time on since the system started,
// in nanoseconds summed over those processors, and the process's own processor time. Two samples
// tell how busy the machine was between them.
struct ProcessorTimes
{
    // 0 when the system could not tell.
    int processors = 0;
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
    std::uint64_t ownProcess = 0;
};

ProcessorTimes processorTimes();

} // namespace Platform
