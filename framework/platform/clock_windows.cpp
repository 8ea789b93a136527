#include "framework/platform/clock.h"
#include "framework/platform/systemfactories_p.h"

#include <windows.h>

namespace Platform {

namespace {

// FILETIME counts 100-ns intervals from 1601-01-01; this many of them lie before 1970-01-01.
constexpr std::int64_t epochOffset = 116444736000000000LL;
constexpr std::int64_t ticksPerSecond = 10000000;

std::int64_t ticksOf(const FILETIME &time)
{
    return std::int64_t((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME fileTimeOf(std::int64_t ticks)
{
    FILETIME time;
    time.dwLowDateTime = DWORD(std::uint64_t(ticks) & 0xFFFFFFFFu);
    time.dwHighDateTime = DWORD(std::uint64_t(ticks) >> 32);
    return time;
}

class SystemClock : public Clock
{
public:
    std::int64_t nowMsecsSinceEpoch() const override
    {
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        return (ticksOf(now) - epochOffset) / 10000;
    }

    // The zone's rules of the year in question, daylight saving included: the ones in force now may
    // differ from those of an earlier year.
    int utcOffsetSeconds(std::int64_t secsSinceEpoch) const override
    {
        const FILETIME utcTime = fileTimeOf(secsSinceEpoch * ticksPerSecond + epochOffset);
        SYSTEMTIME utc, local;
        FILETIME localTime;
        TIME_ZONE_INFORMATION rules = {};
        if (!FileTimeToSystemTime(&utcTime, &utc)
            || !GetTimeZoneInformationForYear(utc.wYear, nullptr, &rules)
            || !SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)
            || !SystemTimeToFileTime(&local, &localTime))
            return 0;
        return int((ticksOf(localTime) - ticksOf(utcTime)) / ticksPerSecond);
    }
};

} // namespace

std::unique_ptr<Clock> createSystemClock() { return std::make_unique<SystemClock>(); }

} // namespace Platform
