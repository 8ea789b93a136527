#include "framework/platform/clock.h"

#include <ctime>

namespace Platform {

namespace {

class SystemClock : public Clock
{
public:
    std::int64_t nowMsecsSinceEpoch() const override
    {
        timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    int utcOffsetSeconds(std::int64_t secsSinceEpoch) const override
    {
        // tzset picks up a changed zone; localtime_r alone would keep the one read first.
        tzset();
        const time_t t = time_t(secsSinceEpoch);
        tm local {};
        if (!localtime_r(&t, &local))
            return 0;
        return int(local.tm_gmtoff);
    }
};

std::unique_ptr<Clock> installed;

} // namespace

const Clock &systemClock()
{
    static const SystemClock instance;
    return instance;
}

const Clock &clock() { return installed ? *installed : systemClock(); }

void setClock(std::unique_ptr<Clock> clock) { installed = std::move(clock); }

} // namespace Platform
