/*
 * Keeps one process-wide ForegroundLock, created from the system factory on first use unless
 * setForegroundLock installed one first.
 */
#include "framework/platform/foregroundlock.h"
#include "framework/platform/systemfactories_p.h"

namespace Platform {

ForegroundLock::~ForegroundLock() = default;

namespace {

std::unique_ptr<ForegroundLock> &installedLock()
{
    static std::unique_ptr<ForegroundLock> lock;
    return lock;
}

} // namespace

ForegroundLock &foregroundLock()
{
    std::unique_ptr<ForegroundLock> &lock = installedLock();
    if (!lock)
        lock = createSystemForegroundLock();
    return *lock;
}

// Passing null makes the next foregroundLock call create the system lock again.
void setForegroundLock(std::unique_ptr<ForegroundLock> lock) { installedLock() = std::move(lock); }

} // namespace Platform
