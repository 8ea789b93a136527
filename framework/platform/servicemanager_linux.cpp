#include "framework/platform/inprocessservicemanager.h"
#include "framework/platform/systemfactories_p.h"

namespace Platform {

// Linux has no manager for the installation's services: the default is the in-process
// manager, empty and on the real clock, so service control fails the way it does on a
// machine where the services are not installed.
std::unique_ptr<ServiceManager> createSystemServiceManager()
{
    return std::make_unique<InProcessServiceManager>();
}

} // namespace Platform
