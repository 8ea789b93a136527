#pragma once

#include "framework/platform/inprocessservicemanager.h"

namespace Platform {

// The in-process service manager with a script: tests reach through it the states no real
// manager produces on demand (stuck in stop pending, a refused access, a failing control)
// and read what service control did (the stop order, every sleep).
class StandInServiceManager : public InProcessServiceManager
{
public:
    using InProcessServiceManager::Call;
    // Status reads after which a stopping service still reports stop pending.
    static constexpr int Never = -1;

    bool controlService(ServiceHandle service, std::uint32_t control, ServiceStatus &status) override;
    void sleep(std::uint32_t milliseconds) override;

    using InProcessServiceManager::addService;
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

protected:
    bool refuses(Call call, const std::u16string &service, std::uint32_t access) override;

private:
    struct Failure
    {
        Call call;
        std::uint32_t error;
        std::u16string service;
        int after;
    };

    bool deniedAccess(Call call, const std::u16string &service, std::uint32_t access) const;
    bool injectedFailure(Call call, const std::u16string &service);

    // Locked after the model's lock where both are held (refuses), never before it.
    mutable std::mutex m_scriptMutex;
    std::vector<Failure> m_failures;
    std::uint32_t m_deniedManagerAccess = 0;
    std::map<std::u16string, std::uint32_t> m_deniedAccess;
    std::vector<std::u16string> m_stopOrder;
    std::vector<std::uint32_t> m_sleeps;
    std::uint32_t m_virtualTick = 0;
};

} // namespace Platform
