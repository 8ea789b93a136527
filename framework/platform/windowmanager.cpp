/*
 * Holds the process's window manager in a function-local static and creates the system's own on
 * first use, unless one was installed before that.
 */
#include "framework/platform/windowmanager.h"
#include "framework/platform/systemfactories_p.h"

namespace Platform {

WindowManager::~WindowManager() = default;

namespace {

std::unique_ptr<WindowManager> &installedManager()
{
    static std::unique_ptr<WindowManager> manager;
    return manager;
}

} // namespace

WindowManager &windowManager()
{
    std::unique_ptr<WindowManager> &manager = installedManager();
    if (!manager)
        manager = createSystemWindowManager();
    return *manager;
}

// Destroys the manager held before; a null argument makes the next windowManager() create the
// system one again.
void setWindowManager(std::unique_ptr<WindowManager> manager) { installedManager() = std::move(manager); }

} // namespace Platform
