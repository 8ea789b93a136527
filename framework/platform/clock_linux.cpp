#include "framework/platform/clock.h"
#include "framework/platform/systemfactories_p.h"

#include <ctime>
#include <mutex>

namespace Platform {

namespace {

std::mutex &zoneMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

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
        // tzset picks up a changed zone; localtime_r alone would keep the one read first. The C
        // library serialises both with a lock of its own; this one makes that visible to the
        // thread sanitizer, which does not see into the library.
        std::lock_guard<std::mutex> lock(zoneMutex());
        tzset();
        const time_t t = time_t(secsSinceEpoch);
        tm local {};
        if (!localtime_r(&t, &local))
            return 0;
        return int(local.tm_gmtoff);
    }
};

} // namespace

std::unique_ptr<Clock> createSystemClock() { return std::make_unique<SystemClock>(); }

} // namespace Platform
