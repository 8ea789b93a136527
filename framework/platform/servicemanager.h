#pragma once

#include "framework/platform/lasterror.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Handle of an open service manager or service; 0 is the null handle.
using ServiceHandle = std::uintptr_t;

// Access rights, as the service manager defines them.
constexpr std::uint32_t ScManagerConnect = 0x1;
constexpr std::uint32_t ScManagerCreateService = 0x2;
constexpr std::uint32_t ScManagerAllAccess = 0xF003F;
constexpr std::uint32_t ReadControl = 0x20000;
constexpr std::uint32_t Delete = 0x10000;
constexpr std::uint32_t ServiceQueryConfig = 0x1;
constexpr std::uint32_t ServiceChangeConfig = 0x2;
constexpr std::uint32_t ServiceQueryStatus = 0x4;
constexpr std::uint32_t ServiceEnumerateDependents = 0x8;
constexpr std::uint32_t ServiceStart = 0x10;
constexpr std::uint32_t ServiceStop = 0x20;
constexpr std::uint32_t ServiceAllAccess = 0xF01FF;

constexpr std::uint32_t ServiceWin32OwnProcess = 0x10;
constexpr std::uint32_t ServiceAutoStart = 2;
constexpr std::uint32_t ServiceDemandStart = 3;
constexpr std::uint32_t ServiceErrorNormal = 1;
constexpr std::uint32_t ServiceNoChange = 0xFFFFFFFF;

// Service states.
constexpr std::uint32_t ServiceStopped = 1;
constexpr std::uint32_t ServiceStartPending = 2;
constexpr std::uint32_t ServiceStopPending = 3;
constexpr std::uint32_t ServiceRunning = 4;
constexpr std::uint32_t ServiceContinuePending = 5;
constexpr std::uint32_t ServicePausePending = 6;
constexpr std::uint32_t ServicePaused = 7;

constexpr std::uint32_t ServiceControlStop = 1;
constexpr std::uint32_t ServiceActive = 1;

// A service's configuration as reading it reports. The dependencies are a list of
// names, each ended by a NUL, the list ended by a second NUL.
struct ServiceConfig
{
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::uint32_t errorControl = 0;
    std::u16string binaryPathName;
    std::u16string loadOrderGroup;
    std::uint32_t tagId = 0;
    std::u16string dependencies;
    std::u16string serviceStartName;
    std::u16string displayName;
};

// The extended status of a service.
struct ServiceStatus
{
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
    std::uint32_t processId = 0;
    std::uint32_t serviceFlags = 0;
};

struct DependentService
{
    std::u16string serviceName;
    std::u16string displayName;
    ServiceStatus status;
};

// The service control manager of the local machine, with the calls service control
// makes. Texts are NUL-terminated UTF-16; a null text pointer means "none" when a
// service is created and "no change" when it is reconfigured. A failed call returns
// false or the null handle and leaves its code as the calling thread's last error.
// The tick count and sleep belong here so that a stand-in's services and the waits on
// them share one clock.
class ServiceManager
{
public:
    virtual ~ServiceManager();

    // Opens the manager of the local machine, its active database.
    virtual ServiceHandle openManager(std::uint32_t access) = 0;
    virtual ServiceHandle openService(ServiceHandle manager, const char16_t *name, std::uint32_t access) = 0;
    virtual ServiceHandle
    createService(ServiceHandle manager, const char16_t *name, const char16_t *displayName,
                  std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType,
                  std::uint32_t errorControl, const char16_t *binaryPathName, const char16_t *loadOrderGroup,
                  std::uint32_t *tagId, const char16_t *dependencies, const char16_t *serviceStartName,
                  const char16_t *password)
        = 0;
    // Marks the service for deletion; it goes once it is stopped and its last handle closed.
    virtual bool deleteService(ServiceHandle service) = 0;
    // Fails with ErrorInsufficientBuffer and the size in bytesNeeded when the
    // configuration does not fit in bufferSize bytes.
    virtual bool queryServiceConfig(ServiceHandle service, ServiceConfig &config, std::uint32_t bufferSize,
                                    std::uint32_t &bytesNeeded)
        = 0;
    virtual bool changeServiceConfig(ServiceHandle service, std::uint32_t serviceType,
                                     std::uint32_t startType, std::uint32_t errorControl,
                                     const char16_t *binaryPathName, const char16_t *loadOrderGroup,
                                     std::uint32_t *tagId, const char16_t *dependencies,
                                     const char16_t *serviceStartName, const char16_t *password,
                                     const char16_t *displayName)
        = 0;
    // Sends the start request without arguments; does not wait for the service to run.
    virtual bool startService(ServiceHandle service) = 0;
    virtual bool controlService(ServiceHandle service, std::uint32_t control, ServiceStatus &status) = 0;
    virtual bool queryServiceStatus(ServiceHandle service, ServiceStatus &status) = 0;
    // Fails with ErrorMoreData and the size in bytesNeeded when the dependents in
    // the given state do not fit in bufferSize bytes.
    virtual bool enumDependentServices(ServiceHandle service, std::uint32_t serviceState,
                                       std::uint32_t bufferSize, std::uint32_t &bytesNeeded,
                                       std::vector<DependentService> &services)
        = 0;
    virtual bool closeServiceHandle(ServiceHandle handle) = 0;
    virtual std::uint32_t lastError() const = 0;

    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual std::uint32_t tickCount() = 0;
    virtual void sleep(std::uint32_t milliseconds) = 0;
};

// The process-wide service manager; created on first use.
ServiceManager &serviceManager();
// Replaces it (tests install a scripted stand-in); null restores the default.
void setServiceManager(std::unique_ptr<ServiceManager> manager);

} // namespace Platform
