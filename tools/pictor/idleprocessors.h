#pragma once

#include "framework/platform/processortimes.h"

// The processors that nobody else used over a stretch of time, this process's own use counted as
// free. The encoder takes as many threads: on a busy machine more would only wait for their turn,
// each with a compressor set up and its buffers filled all the same.
class IdleProcessors
{
public:
    // The stretch begins now.
    IdleProcessors();

    // The processors idle from the start until now, at least one.
    int count() const;

    // The same between two samples: at least one, at most the processors the process may use; one
    // when the system could not tell.
    static int between(const Platform::ProcessorTimes &begin, const Platform::ProcessorTimes &end);

private:
    const Platform::ProcessorTimes m_begin;
};
