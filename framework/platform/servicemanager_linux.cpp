#include "framework/platform/servicemanager.h"
#include "framework/platform/servicemanager_standin.h"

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

// Linux has no manager for the installation's services: the default is the in-process
// stand-in, empty and on the real clock, so service control fails the way it does on a
// machine where the services are not installed.
ServiceManager &serviceManager()
{
    std::lock_guard lock(holderMutex);
    std::unique_ptr<ServiceManager> &manager = holder();
    if (!manager)
        manager = std::make_unique<StandInServiceManager>();
    return *manager;
}

void setServiceManager(std::unique_ptr<ServiceManager> manager)
{
    std::lock_guard lock(holderMutex);
    holder() = std::move(manager);
}

} // namespace Platform
