#include "tools/pictor/idleprocessors.h"

#include <algorithm>
#include <cmath>

IdleProcessors::IdleProcessors()
    : m_begin(Platform::processorTimes())
{ }

int IdleProcessors::count() const { return between(m_begin, Platform::processorTimes()); }

int IdleProcessors::between(const Platform::ProcessorTimes &begin, const Platform::ProcessorTimes &end)
{
    const int processors = end.processors;
    if (processors <= 0 || begin.processors != processors || end.total <= begin.total)
        return 1;
    // The time one processor spent in the stretch; the counters tick in steps, so a short stretch
    // reads coarsely, but a whole processor stays a whole one.
    const double elapsed = double(end.total - begin.total) / processors;
    const double idle = end.idle > begin.idle ? double(end.idle - begin.idle) : 0.0;
    const double own = end.ownProcess > begin.ownProcess ? double(end.ownProcess - begin.ownProcess) : 0.0;
    const long free = std::lround((idle + own) / elapsed);
    return int(std::clamp<long>(free, 1, processors));
}
