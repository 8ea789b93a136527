/*
 * Keeps the process-wide ServiceManager in a function-local unique_ptr under one mutex.
 * serviceManager creates the platform default on first need. setServiceManager replaces it; after
 * a null, the next serviceManager call creates the default again.
 */
#include "framework/platform/servicemanager.h"
#include "framework/platform/systemfactories_p.h"

#include <mutex>

namespace Platform {

namespace {

std::mutex holderMutex;

std::unique_ptr<ServiceManager> &holder()
{
    static std::unique_ptr<ServiceManager> manager;
    return manager;
}

} // namespace

ServiceManager::~ServiceManager() = default;

ServiceManager &serviceManager()
{
    std::lock_guard lock(holderMutex);
    std::unique_ptr<ServiceManager> &manager = holder();
    if (!manager)
        manager = createSystemServiceManager();
    return *manager;
}

void setServiceManager(std::unique_ptr<ServiceManager> manager)
{
    std::lock_guard lock(holderMutex);
    holder() = std::move(manager);
}

} // namespace Platform
