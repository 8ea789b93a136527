#include "framework/platform/clock.h"
#include "framework/platform/systemfactories_p.h"

namespace Platform {

namespace {

// Neither is ever destroyed: the last log line is written during the process's exit,
// when function-local and global objects may already be gone.
const Clock *installed = nullptr;

} // namespace

const Clock &systemClock()
{
    static const Clock *const instance = createSystemClock().release();
    return *instance;
}

const Clock &clock() { return installed ? *installed : systemClock(); }

void setClock(std::unique_ptr<Clock> clock)
{
    delete installed;
    installed = clock.release();
}

} // namespace Platform
