#pragma once

// Each system's half of the layer creates its own implementations; the holders that both halves
// share create them on first use.

#include <memory>

namespace Platform {

class Clock;
class ForegroundLock;
class ServiceManager;
class WindowManager;

std::unique_ptr<Clock> createSystemClock();
std::unique_ptr<ForegroundLock> createSystemForegroundLock();
std::unique_ptr<ServiceManager> createSystemServiceManager();
std::unique_ptr<WindowManager> createSystemWindowManager();

} // namespace Platform
