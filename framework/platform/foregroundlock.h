#pragma once

#include <cstdint>
#include <memory>

namespace Platform {

// The session's foreground-lock timeout: how long after user input no other program may take the
// foreground. Set for the session only, never stored.
class ForegroundLock
{
public:
    virtual ~ForegroundLock();

    virtual bool setTimeout(std::uint32_t milliseconds) = 0;
    virtual bool timeout(std::uint32_t &milliseconds) = 0;
};

// The session's foreground lock unless a test installed another.
ForegroundLock &foregroundLock();
void setForegroundLock(std::unique_ptr<ForegroundLock> lock);

} // namespace Platform
