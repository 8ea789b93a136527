#include "framework/platform/clock.h"
#include "framework/platform/systemfactories_p.h"

#include <atomic>

namespace Platform {

namespace {

// Neither is ever destroyed: the last log line is written during the process's exit,
// when function-local and global objects may already be gone.
std::atomic<const Clock *> installed { nullptr };

} // namespace

const Clock &systemClock()
{
    static const Clock *const instance = createSystemClock().release();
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
