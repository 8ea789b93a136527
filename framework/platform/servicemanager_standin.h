#pragma once

#include "framework/platform/servicemanager.h"

#include <functional>
#include <map>
#include <mutex>

namespace Platform {

// An in-process service manager: Linux has none that installs programs the way the
// installation's services are, and tests must reach states (stuck in stop pending, a
// refused access, a failing control) that no real manager produces on demand. It keeps
// services with their configuration, state, wait hint, pid and dependencies, and can
// be scripted. It starts with no services and the real clock.
class StandInServiceManager : public ServiceManager
{
public:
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
    // Status reads after which a stopping service still reports stop pending.
    static constexpr int Never = -1;

    StandInServiceManager();
    ~StandInServiceManager() override;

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

    // Scripting. A new service runs in its own process on demand start; one that is not
    // stopped gets a fresh pid.
    void addService(const std::u16string &name, std::uint32_t state = ServiceStopped,
                    const std::vector<std::u16string> &dependencies = {});
    // Sets the state and the wait hint the service reports now.
    void setState(const std::u16string &name, std::uint32_t state, std::uint32_t waitHint = 0);
    void setProcessId(const std::u16string &name, std::uint32_t pid);
    // While stopping, the service reports stop pending with waitHint for polls status
    // reads, then stopped (polls 0: the stop control stops it at once; Never: stuck).
    // The default is one poll and a wait hint of 1000.
    void setStopBehaviour(const std::u16string &name, int polls, std::uint32_t waitHint);
    // The next stop that runs out of polls ends in this state instead (a service that
    // takes itself back up); later stops end stopped again.
    void setStopOutcome(const std::u16string &name, std::uint32_t state);
    // The state a start request leaves the service in (default running).
    void setStartState(const std::u16string &name, std::uint32_t state);
    // Every such call (on that service only, when one is named) fails with error, once
    // the first `after` of them have succeeded.
    void failCall(Call call, std::uint32_t error, const std::u16string &service = {}, int after = 0);
    void clearFailures();
    // Opening the manager, or the service, with any of these rights is refused.
    void denyManagerAccess(std::uint32_t access);
    void denyAccess(const std::u16string &service, std::uint32_t access);
    // Time stands still but for sleeps, which advance it; starts at the given tick.
    void useVirtualClock(std::uint32_t startTick = 0);
    void setClock(std::function<std::uint32_t()> tickCount, std::function<void(std::uint32_t)> sleep);

    // Inspection.
    bool hasService(const std::u16string &name) const;
    bool isMarkedForDelete(const std::u16string &name) const;
    ServiceConfig config(const std::u16string &name) const;
    ServiceStatus status(const std::u16string &name) const;
    std::vector<std::u16string> dependencies(const std::u16string &name) const;
    // Names of the services that received the stop control, in order.
    std::vector<std::u16string> stopOrder() const;
    std::vector<std::uint32_t> sleeps() const;
    std::size_t openHandles() const;

private:
    struct Service
    {
        ServiceConfig config;
        ServiceStatus status;
        std::uint32_t startState = ServiceRunning;
        int stopPolls = 1;
        std::uint32_t stopWaitHint = 1000;
        int pendingPolls = 1;
        std::uint32_t stopOutcome = ServiceStopped;
        bool markedForDelete = false;
    };
    struct Handle
    {
        bool isManager = false;
        std::u16string service;
        std::uint32_t access = 0;
    };
    struct Failure
    {
        Call call;
        std::uint32_t error;
        std::u16string service;
        int after;
    };

    bool fail(std::uint32_t error) const;
    ServiceHandle failHandle(std::uint32_t error) const;
    bool injectedFailure(Call call, const std::u16string &service);
    const Handle *handle(ServiceHandle h) const;
    Service *serviceOf(ServiceHandle h, std::uint32_t access, Call call);
    ServiceHandle newHandle(const Handle &handle);
    void enterState(Service &service, std::uint32_t state);
    void removeIfGone(const std::u16string &name);
    bool hasActiveDependents(const std::u16string &name) const;

    mutable std::mutex m_mutex;
    std::map<std::u16string, Service> m_services;
    std::vector<std::u16string> m_order; // creation order, which enumeration follows
    std::map<ServiceHandle, Handle> m_handles;
    ServiceHandle m_nextHandle = 0x100;
    std::uint32_t m_nextPid = 4000;
    std::vector<Failure> m_failures;
    std::uint32_t m_deniedManagerAccess = 0;
    std::map<std::u16string, std::uint32_t> m_deniedAccess;
    std::vector<std::u16string> m_stopOrder;
    std::vector<std::uint32_t> m_sleeps;
    std::uint32_t m_virtualTick = 0;
    std::function<std::uint32_t()> m_tickCount;
    std::function<void(std::uint32_t)> m_sleep;
};

} // namespace Platform
