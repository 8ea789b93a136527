#include "framework/platform/clock.h"

#include <atomic>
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

// Neither is ever destroyed: the last log line is written during the process's exit,
// when function-local and global objects may already be gone.
std::atomic<const Clock *> installed { nullptr };

} // namespace

const Clock &systemClock()
{
    static const Clock *const instance = new SystemClock;
    return *instance;
}

const Clock &clock()
{
    const Clock *current = installed.load(std::memory_order_acquire);
    return current ? *current : systemClock();
}

void setClock(std::unique_ptr<Clock> clock)
{
    delete installed.exchange(clock.release(), std::memory_order_acq_rel);
}

} // namespace Platform
