#pragma once

#include "framework/platform/clock.h"

#include <QDateTime>

#include <atomic>

// A clock the test sets by hand. The offset is fixed, changes at a given second,
// or (useSystemOffset) comes from the system's zone rules for the faked instant.
class FakeClock : public Platform::Clock
{
public:
    std::int64_t nowMsecsSinceEpoch() const override { return now.load(); }
    int utcOffsetSeconds(std::int64_t secsSinceEpoch) const override
    {
        if (useSystemOffset)
            return Platform::systemClock().utcOffsetSeconds(secsSinceEpoch);
        return secsSinceEpoch < changeAtSecond ? offset : offsetAfterChange;
    }

    void setLocal(const QDateTime &local) { now = local.toMSecsSinceEpoch(); }

    std::atomic<std::int64_t> now { 0 };
    int offset = 0;
    std::int64_t changeAtSecond = INT64_MAX;
    int offsetAfterChange = 0;
    bool useSystemOffset = false;
};
