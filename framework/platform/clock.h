#pragma once

#include <cstdint>
#include <memory>

namespace Platform {

// Wall clock and local time-zone offset. Reading the offset is costly on some
// systems (the zone is re-read), so callers cache it per second.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t nowMsecsSinceEpoch() const = 0;
    // Offset of local time from UTC, in seconds, at the given UTC second.
    virtual int utcOffsetSeconds(std::int64_t secsSinceEpoch) const = 0;
};

// The system's clock, unless a test installed another one.
const Clock &clock();
// Installs a clock; null restores the system's. Safe to call while other threads read the clock,
// but the replaced clock is deleted: replace it only while nothing is inside one of its calls.
void setClock(std::unique_ptr<Clock> clock);
// The system's clock, for doubles that fake only one of the two answers.
const Clock &systemClock();

} // namespace Platform
