#include "framework/platform/foregroundlock.h"
#include "framework/platform/systemfactories_p.h"

#include <windows.h>

namespace Platform {

namespace {

// No update flags: the value is neither written to the user profile nor broadcast, so it holds for
// the session only.
class SystemForegroundLock : public ForegroundLock
{
public:
    bool setTimeout(std::uint32_t milliseconds) override
    {
        return SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                     reinterpret_cast<void *>(static_cast<std::uintptr_t>(milliseconds)), 0);
    }

    bool timeout(std::uint32_t &milliseconds) override
    {
        DWORD value = 0;
        if (!SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &value, 0))
            return false;
        milliseconds = value;
        return true;
    }
};

} // namespace

std::unique_ptr<ForegroundLock> createSystemForegroundLock()
{
    return std::make_unique<SystemForegroundLock>();
}

} // namespace Platform
