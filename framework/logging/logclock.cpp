/*
 * Pairs each clock reading in UTC milliseconds with a UTC offset cached per thread. The offset is
 * asked of the platform clock only when the second or the clock object changes. The local date and
 * date-time are both built from that pair.
 */
#include "framework/logging/logclock.h"

#include "framework/platform/clock.h"

namespace LogClock {

namespace {

// Days from the start of the Julian period to 1970-01-01.
constexpr qint64 julianDayOfEpoch = 2440588;

qint64 floorDiv(qint64 value, qint64 divisor)
{
    // Rounds toward negative infinity: -1500 by 1000 gives -2, the second that holds the instant,
    // not -1.
    const qint64 q = value / divisor;
    return (value % divisor < 0) ? q - 1 : q;
}

struct OffsetCache
{
    const Platform::Clock *clock = nullptr;
    qint64 second = 0;
    int offset = 0;
};

} // namespace

Now now()
{
    thread_local OffsetCache cache;
    const Platform::Clock &clock = Platform::clock();
    Now result;
    result.utcMsecs = clock.nowMsecsSinceEpoch();
    const qint64 second = floorDiv(result.utcMsecs, 1000);
    if (cache.clock != &clock || cache.second != second) {
        cache.clock = &clock;
        cache.second = second;
        cache.offset = clock.utcOffsetSeconds(second);
    }
    result.offsetSeconds = cache.offset;
    return result;
}

QDateTime currentDateTime()
{
    const Now n = now();
    return QDateTime::fromMSecsSinceEpoch(n.utcMsecs, Qt::OffsetFromUTC, n.offsetSeconds);
}

QDate currentDate()
{
    const Now n = now();
    const qint64 localSecond = floorDiv(n.utcMsecs, 1000) + n.offsetSeconds;
    return QDate::fromJulianDay(floorDiv(localSecond, 86400) + julianDayOfEpoch);
}

} // namespace LogClock
