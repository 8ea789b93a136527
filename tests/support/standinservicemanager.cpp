/*
 * Extends the in-process service manager with scripting and inspection for tests. refuses decides
 * whether a call fails: it checks denied access masks for opening the manager or a service first,
 * then injected failures. Successful control calls are logged in order, and every sleep is logged.
 * Setters change a service through editService, and getters read copies of it. Scripted data and
 * the virtual clock share m_scriptMutex.
 */
#include "tests/support/standinservicemanager.h"

namespace Platform {

bool StandInServiceManager::controlService(ServiceHandle service, std::uint32_t control,
                                           ServiceStatus &status)
{
    // Only control calls the base accepted are logged, in the order they happen.
    if (!InProcessServiceManager::controlService(service, control, status))
        return false;
    const std::u16string name = serviceName(service);
    std::lock_guard lock(m_scriptMutex);
    m_stopOrder.push_back(name);
    return true;
}

void StandInServiceManager::sleep(std::uint32_t milliseconds)
{
    {
        std::lock_guard lock(m_scriptMutex);
        m_sleeps.push_back(milliseconds);
    }
    // The base sleep runs outside the lock, because the virtual clock's functions take the same
    // non-recursive mutex.
    InProcessServiceManager::sleep(milliseconds);
}

bool StandInServiceManager::refuses(Call call, const std::u16string &service, std::uint32_t access)
{
    std::lock_guard lock(m_scriptMutex);
    if (deniedAccess(call, service, access)) {
        // Denied access reports ErrorAccessDenied and takes precedence over injected failures.
        setLastError(ErrorAccessDenied);
        return true;
    }
    return injectedFailure(call, service);
}

bool StandInServiceManager::deniedAccess(Call call, const std::u16string &service, std::uint32_t access) const
{
    // Any requested bit that is in the mask is refused: a mask of 4 refuses access 5 but not 3.
    // Only OpenService is checked per service, and other calls are never denied.
    if (call == Call::OpenManager)
        return (access & m_deniedManagerAccess) != 0;
    if (call != Call::OpenService)
        return false;
    const auto denied = m_deniedAccess.find(service);
    return denied != m_deniedAccess.end() && (access & denied->second) != 0;
}

bool StandInServiceManager::injectedFailure(Call call, const std::u16string &service)
{
    // The first entry matching the call decides. An entry matches a named service, or any service
    // when its name is empty. after skips that many matching calls: with after 2, two calls pass,
    // then the third and every later one fails.
    for (Failure &failure : m_failures) {
        if (failure.call == call && (failure.service.empty() || failure.service == service)) {
            if (failure.after > 0) {
                --failure.after;
                return false;
            }
            setLastError(failure.error);
            return true;
        }
    }
    return false;
}

void StandInServiceManager::setState(const std::u16string &name, std::uint32_t state, std::uint32_t waitHint)
{
    // The wait hint is set after enterState, so the value given here is the one kept.
    editService(name, [&](Service &service) {
        enterState(service, state);
        service.status.waitHint = waitHint;
    });
}

void StandInServiceManager::setProcessId(const std::u16string &name, std::uint32_t pid)
{
    editService(name, [&](Service &service) { service.status.processId = pid; });
}

void StandInServiceManager::setStopBehaviour(const std::u16string &name, int polls, std::uint32_t waitHint)
{
    editService(name, [&](Service &service) {
        service.stopPolls = polls;
        service.stopWaitHint = waitHint;
        // A service that is already stopping restarts its countdown with the new number of polls.
        if (service.status.currentState == ServiceStopPending)
            service.pendingPolls = polls;
    });
}

void StandInServiceManager::setStopOutcome(const std::u16string &name, std::uint32_t state)
{
    editService(name, [&](Service &service) { service.stopOutcome = state; });
}

void StandInServiceManager::setStartState(const std::u16string &name, std::uint32_t state)
{
    editService(name, [&](Service &service) { service.startState = state; });
}

void StandInServiceManager::failCall(Call call, std::uint32_t error, const std::u16string &service, int after)
{
    std::lock_guard lock(m_scriptMutex);
    // Entries stay until clearFailures is called; an earlier entry wins over a later one that also
    // matches.
    m_failures.push_back({ call, error, service, after });
}

void StandInServiceManager::clearFailures()
{
    std::lock_guard lock(m_scriptMutex);
    m_failures.clear();
}

void StandInServiceManager::denyManagerAccess(std::uint32_t access)
{
    std::lock_guard lock(m_scriptMutex);
    m_deniedManagerAccess = access;
}

void StandInServiceManager::denyAccess(const std::u16string &service, std::uint32_t access)
{
    std::lock_guard lock(m_scriptMutex);
    // Replaces any mask set earlier for that service.
    m_deniedAccess[service] = access;
}

void StandInServiceManager::useVirtualClock(std::uint32_t startTick)
{
    {
        std::lock_guard lock(m_scriptMutex);
        m_virtualTick = startTick;
    }
    // From here on the clock reads m_virtualTick, and each advance adds its milliseconds to it;
    // the uint32 sum wraps.
    setClock(
        [this] {
            std::lock_guard lock(m_scriptMutex);
            return m_virtualTick;
        },
        [this](std::uint32_t milliseconds) {
            std::lock_guard lock(m_scriptMutex);
            m_virtualTick += milliseconds;
        });
}

bool StandInServiceManager::hasService(const std::u16string &name) const
{
    bool found = false;
    // serviceCopy reports through found whether a service with that name exists.
    serviceCopy(name, &found);
    return found;
}

bool StandInServiceManager::isMarkedForDelete(const std::u16string &name) const
{
    return serviceCopy(name).markedForDelete;
}

ServiceConfig StandInServiceManager::config(const std::u16string &name) const
{
    return serviceCopy(name).config;
}

ServiceStatus StandInServiceManager::status(const std::u16string &name) const
{
    return serviceCopy(name).status;
}

std::vector<std::u16string> StandInServiceManager::dependencies(const std::u16string &name) const
{
    // The configured dependency list is split into separate service names.
    return splitList(config(name).dependencies);
}

std::vector<std::u16string> StandInServiceManager::stopOrder() const
{
    std::lock_guard lock(m_scriptMutex);
    return m_stopOrder;
}

std::vector<std::uint32_t> StandInServiceManager::sleeps() const
{
    std::lock_guard lock(m_scriptMutex);
    return m_sleeps;
}

std::size_t StandInServiceManager::openHandles() const { return handleCount(); }

} // namespace Platform
