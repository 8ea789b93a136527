#pragma once

#include "framework/platform/servicemanager.h"

#include <functional>
#include <map>
#include <mutex>

namespace Platform {

// An in-process service manager, for a system without one that installs programs the way
// the installation's services are. It keeps services with their configuration, state,
// wait hint, pid and dependencies, with the error codes a real manager gives. It starts
// with no services and the real clock.
class InProcessServiceManager : public ServiceManager
{
public:
    InProcessServiceManager();
    ~InProcessServiceManager() override;

    ServiceHandle openManager(std::uint32_t access) override;
    ServiceHandle openService(ServiceHandle manager, const char16_t *name, std::uint32_t access) override;
    ServiceHandle createService(ServiceHandle manager, const char16_t *name, const char16_t *displayName,
                                std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType,
                                std::uint32_t errorControl, const char16_t *binaryPathName,
                                const char16_t *loadOrderGroup, std::uint32_t *tagId,
                                const char16_t *dependencies, const char16_t *serviceStartName,
                                const char16_t *password) override;
    bool deleteService(ServiceHandle service) override;
    bool queryServiceConfig(ServiceHandle service, ServiceConfig &config, std::uint32_t bufferSize,
                            std::uint32_t &bytesNeeded) override;
    bool changeServiceConfig(ServiceHandle service, std::uint32_t serviceType, std::uint32_t startType,
                             std::uint32_t errorControl, const char16_t *binaryPathName,
                             const char16_t *loadOrderGroup, std::uint32_t *tagId,
                             const char16_t *dependencies, const char16_t *serviceStartName,
                             const char16_t *password, const char16_t *displayName) override;
    bool startService(ServiceHandle service) override;
    bool controlService(ServiceHandle service, std::uint32_t control, ServiceStatus &status) override;
    bool queryServiceStatus(ServiceHandle service, ServiceStatus &status) override;
    bool enumDependentServices(ServiceHandle service, std::uint32_t serviceState, std::uint32_t bufferSize,
                               std::uint32_t &bytesNeeded, std::vector<DependentService> &services) override;
    bool closeServiceHandle(ServiceHandle handle) override;
    std::uint32_t lastError() const override;
    std::uint32_t tickCount() override;
    void sleep(std::uint32_t milliseconds) override;

    // The clock that tickCount and sleep use, so that the services and the waits on them share it.
    void setClock(std::function<std::uint32_t()> tickCount, std::function<void(std::uint32_t)> sleep);

protected:
    // The calls that may be refused beyond what the model itself refuses.
    enum class Call {
        OpenManager,
        OpenService,
        CreateService,
        DeleteService,
        QueryConfig,
        ChangeConfig,
        StartService,
        ControlService,
        QueryStatus,
        EnumDependents,
    };
    struct Service
    {
        ServiceConfig config;
        ServiceStatus status;
        std::uint32_t startState = ServiceRunning;
        // Status reads a stop stays pending for; a negative count never ends.
        int stopPolls = 1;
        std::uint32_t stopWaitHint = 1000;
        int pendingPolls = 1;
        std::uint32_t stopOutcome = ServiceStopped;
        bool markedForDelete = false;
    };

    // Asked, with the model locked, once the model would grant a call: a refusal sets
    // the last error and returns true. Here nothing more is refused.
    virtual bool refuses(Call call, const std::u16string &service, std::uint32_t access);

    // A service of its own process on demand start; one that is not stopped gets a fresh pid.
    void addService(const std::u16string &name, std::uint32_t state = ServiceStopped,
                    const std::vector<std::u16string> &dependencies = {});
    // Runs edit on the named service (which must exist) with the model locked.
    void editService(const std::u16string &name, const std::function<void(Service &)> &edit);
    // A copy of the named service, or a default one where there is none.
    Service serviceCopy(const std::u16string &name, bool *found = nullptr) const;
    // The service a handle stands for; empty for a manager or an unknown handle.
    std::u16string serviceName(ServiceHandle handle) const;
    std::size_t handleCount() const;
    // The names of a list that an empty name ends, as dependencies are given.
    static std::vector<std::u16string> splitList(const std::u16string &list);
    // Sets the state with its pid and wait hint, as the model's own transitions do.
    void enterState(Service &service, std::uint32_t state);

private:
    struct Handle
    {
        bool isManager = false;
        std::u16string service;
        std::uint32_t access = 0;
    };

    bool fail(std::uint32_t error) const;
    ServiceHandle failHandle(std::uint32_t error) const;
    const Handle *handle(ServiceHandle h) const;
    Service *serviceOf(ServiceHandle h, std::uint32_t access, Call call);
    ServiceHandle newHandle(const Handle &handle);
    void removeIfGone(const std::u16string &name);
    bool hasActiveDependents(const std::u16string &name) const;

    mutable std::mutex m_mutex;
    std::map<std::u16string, Service> m_services;
    std::vector<std::u16string> m_order; // creation order, which enumeration follows
    std::map<ServiceHandle, Handle> m_handles;
    ServiceHandle m_nextHandle = 0x100;
    std::uint32_t m_nextPid = 4000;
    std::function<std::uint32_t()> m_tickCount;
    std::function<void(std::uint32_t)> m_sleep;
};

} // namespace Platform
