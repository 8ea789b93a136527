/*
 * Simulates the service control manager in memory, for tests. It keeps a map of named services
 * holding config and status, and a map of open handles. Each call checks its handle, the access
 * granted and any injected failures before changing state, and it sets the thread's last error
 * when it fails. Scripting methods shape what later calls see, inspection methods report what
 * happened, and calls that touch services or handles lock m_mutex; the private helpers rely on
 * their caller holding it. A stop passes through StopPending for stopPolls status queries before
 * reaching stopOutcome.
 */
#include "framework/platform/servicemanager_standin.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Platform {

namespace {

// Sizes the real manager's packed records take, so that callers see its buffer protocol.
constexpr std::uint32_t configRecordSize = 64;
constexpr std::uint32_t dependentRecordSize = 48;

// Bytes of a text with its terminating NUL: u"abc" takes 8.
std::uint32_t textSize(const std::u16string &text)
{
    return static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t));
}

// A null pointer becomes the empty text.
std::u16string text(const char16_t *value) { return value ? std::u16string(value) : std::u16string(); }

// Splits a NUL-separated list, stopping at the first empty name, so u"a\0b\0\0" gives {a, b}. A
// last name without a NUL is still kept because find's npos is clamped to size.
std::vector<std::u16string> splitList(const std::u16string &list)
{
    std::vector<std::u16string> names;
    for (std::size_t begin = 0; begin < list.size();) {
        const std::size_t end = std::min(list.find(u'\0', begin), list.size());
        if (end == begin)
            break;
        names.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return names;
}

// Reads a list of NUL-terminated names that an empty name ends.
std::u16string readList(const char16_t *list)
{
    std::u16string result;
    // The input must end with an empty name; each name keeps its NUL and a final NUL is added, so
    // an empty list becomes one NUL.
    for (const char16_t *name = list; *name; name += std::char_traits<char16_t>::length(name) + 1) {
        result += name;
        result += u'\0';
    }
    result += u'\0';
    return result;
}

// Steady-clock milliseconds cut to 32 bits, so the count wraps as tickCount promises.
std::uint32_t realTickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void realSleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// Starts on the real clock; useVirtualClock or setClock replace it.
StandInServiceManager::StandInServiceManager()
    : m_tickCount(realTickCount)
    , m_sleep(realSleep)
{ }

StandInServiceManager::~StandInServiceManager() = default;

// Returns false so a caller can end with return fail(error).
bool StandInServiceManager::fail(std::uint32_t error) const
{
    setLastError(error);
    return false;
}

// Same as fail, but returns the null handle 0.
ServiceHandle StandInServiceManager::failHandle(std::uint32_t error) const
{
    fail(error);
    return 0;
}

// Takes the first registered failure for this call whose service is empty (any service) or equal,
// and no later entry. With after 2, two matching calls pass and the third and every later one
// fail, since after stays at 0.
bool StandInServiceManager::injectedFailure(Call call, const std::u16string &service)
{
    for (Failure &failure : m_failures) {
        if (failure.call == call && (failure.service.empty() || failure.service == service)) {
            if (failure.after > 0) {
                --failure.after;
                return false;
            }
            fail(failure.error);
            return true;
        }
    }
    return false;
}

// Null for a handle that was never issued or is already closed.
const StandInServiceManager::Handle *StandInServiceManager::handle(ServiceHandle h) const
{
    const auto it = m_handles.find(h);
    return it == m_handles.end() ? nullptr : &it->second;
}

// The service behind a service handle that grants the access, or null with the error set.
StandInServiceManager::Service *StandInServiceManager::serviceOf(ServiceHandle h, std::uint32_t access,
                                                                 Call call)
{
    // Checks run in order: unknown handle or manager handle, then missing access bits, then
    // injected failures. An access of 0 always passes the mask test.
    const Handle *open = handle(h);
    const std::uint32_t error = !open || open->isManager ? ErrorInvalidHandle
        : (open->access & access) != access              ? ErrorAccessDenied
                                                         : 0;
    if (error != 0) {
        fail(error);
        return nullptr;
    }
    if (injectedFailure(call, open->service))
        return nullptr;
    // The service still exists here, because removeIfGone keeps any service that an open handle
    // names.
    return &m_services.at(open->service);
}

ServiceHandle StandInServiceManager::newHandle(const Handle &handle)
{
    // Handle values only increase, so a closed handle's value is never issued again.
    const ServiceHandle h = m_nextHandle++;
    m_handles.emplace(h, handle);
    return h;
}

// A service that is not stopped gets a fresh process id unless it has one. Stopping clears the id
// and the wait hint, and entering StopPending restarts the poll countdown from stopPolls.
void StandInServiceManager::enterState(Service &service, std::uint32_t state)
{
    service.status.currentState = state;
    if (state == ServiceStopped) {
        service.status.processId = 0;
        service.status.waitHint = 0;
    } else if (service.status.processId == 0) {
        service.status.processId = m_nextPid++;
    }
    if (state == ServiceStopPending)
        service.pendingPolls = service.stopPolls;
}

// Removes a service only once it is marked for deletion, stopped and named by no open handle, and
// keeps m_order in step.
void StandInServiceManager::removeIfGone(const std::u16string &name)
{
    const auto it = m_services.find(name);
    if (it == m_services.end() || !it->second.markedForDelete
        || it->second.status.currentState != ServiceStopped)
        return;
    const bool referenced = std::any_of(m_handles.begin(), m_handles.end(),
                                        [&](const auto &entry) { return entry.second.service == name; });
    if (referenced)
        return;
    m_services.erase(it);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), name), m_order.end());
}

// Pending states count as active: any dependent not stopped blocks the stop.
bool StandInServiceManager::hasActiveDependents(const std::u16string &name) const
{
    return std::any_of(m_services.begin(), m_services.end(), [&](const auto &entry) {
        const auto deps = splitList(entry.second.config.dependencies);
        return entry.second.status.currentState != ServiceStopped
            && std::find(deps.begin(), deps.end(), name) != deps.end();
    });
}

ServiceHandle StandInServiceManager::openManager(std::uint32_t access)
{
    std::lock_guard lock(m_mutex);
    // Any requested bit that is denied refuses the open, before injected failures are consulted.
    if (access & m_deniedManagerAccess)
        return failHandle(ErrorAccessDenied);
    if (injectedFailure(Call::OpenManager, {}))
        return 0;
    // Connecting is granted with every manager handle.
    return newHandle({ true, {}, access | ScManagerConnect });
}

ServiceHandle StandInServiceManager::openService(ServiceHandle manager, const char16_t *name,
                                                 std::uint32_t access)
{
    std::lock_guard lock(m_mutex);
    const Handle *open = handle(manager);
    // A null name is reported as an invalid handle.
    if (!open || !open->isManager || !name)
        return failHandle(ErrorInvalidHandle);
    const std::u16string serviceName(name);
    const auto it = m_services.find(serviceName);
    if (it == m_services.end())
        return failHandle(ErrorServiceDoesNotExist);
    // A service pending deletion cannot be opened again.
    if (it->second.markedForDelete)
        return failHandle(ErrorServiceMarkedForDelete);
    const auto denied = m_deniedAccess.find(serviceName);
    if (denied != m_deniedAccess.end() && (access & denied->second))
        return failHandle(ErrorAccessDenied);
    if (injectedFailure(Call::OpenService, serviceName))
        return 0;
    return newHandle({ false, serviceName, access });
}

ServiceHandle StandInServiceManager::createService(ServiceHandle manager, const char16_t *name,
                                                   const char16_t *displayName, std::uint32_t access,
                                                   std::uint32_t serviceType, std::uint32_t startType,
                                                   std::uint32_t errorControl, const char16_t *binaryPathName,
                                                   const char16_t *loadOrderGroup, std::uint32_t *tagId,
                                                   const char16_t *dependencies,
                                                   const char16_t *serviceStartName, const char16_t *)
{
    std::lock_guard lock(m_mutex);
    const Handle *open = handle(manager);
    if (!open || !open->isManager || !name)
        return failHandle(ErrorInvalidHandle);
    if (!(open->access & ScManagerCreateService))
        return failHandle(ErrorAccessDenied);
    const std::u16string serviceName(name);
    const auto existing = m_services.find(serviceName);
    // A taken name fails, with a distinct error while the old service waits for deletion.
    if (existing != m_services.end())
        return failHandle(existing->second.markedForDelete ? ErrorServiceMarkedForDelete
                                                           : ErrorServiceExists);
    if (injectedFailure(Call::CreateService, serviceName))
        return 0;
    Service service;
    // Null dependencies give an empty list (one NUL), a null start name gives LocalSystem, and a
    // null or empty display name gives the service name. tagId is only read, and the password is
    // not kept.
    service.config = { serviceType,
                       startType,
                       errorControl,
                       text(binaryPathName),
                       text(loadOrderGroup),
                       tagId ? *tagId : 0,
                       dependencies ? readList(dependencies) : std::u16string(1, u'\0'),
                       serviceStartName ? text(serviceStartName) : u"LocalSystem",
                       displayName && *displayName ? text(displayName) : serviceName };
    service.status.serviceType = serviceType;
    // New services start stopped, without a process id.
    service.status.currentState = ServiceStopped;
    m_services.emplace(serviceName, service);
    m_order.push_back(serviceName);
    return newHandle({ false, serviceName, access });
}

bool StandInServiceManager::deleteService(ServiceHandle h)
{
    std::lock_guard lock(m_mutex);
    Service *service = serviceOf(h, Delete, Call::DeleteService);
    if (!service)
        return false;
    // A second delete on the same service fails.
    if (service->markedForDelete)
        return fail(ErrorServiceMarkedForDelete);
    service->markedForDelete = true;
    return true;
}

bool StandInServiceManager::queryServiceConfig(ServiceHandle h, ServiceConfig &config,
                                               std::uint32_t bufferSize, std::uint32_t &bytesNeeded)
{
    std::lock_guard lock(m_mutex);
    const Service *service = serviceOf(h, ServiceQueryConfig, Call::QueryConfig);
    if (!service)
        return false;
    const ServiceConfig &c = service->config;
    // A service "a" with binary "a.exe", empty group, no dependencies and LocalSystem needs 64 +
    // 12 + 2 + 2 + 24 + 4 = 108 bytes. dependencies already holds its final NUL, so it takes no
    // extra +1.
    bytesNeeded = configRecordSize + textSize(c.binaryPathName) + textSize(c.loadOrderGroup)
        + static_cast<std::uint32_t>(c.dependencies.size() * sizeof(char16_t)) + textSize(c.serviceStartName)
        + textSize(c.displayName);
    if (bufferSize < bytesNeeded)
        return fail(ErrorInsufficientBuffer);
    config = c;
    return true;
}

bool StandInServiceManager::changeServiceConfig(ServiceHandle h, std::uint32_t serviceType,
                                                std::uint32_t startType, std::uint32_t errorControl,
                                                const char16_t *binaryPathName,
                                                const char16_t *loadOrderGroup, std::uint32_t *tagId,
                                                const char16_t *dependencies,
                                                const char16_t *serviceStartName, const char16_t *,
                                                const char16_t *displayName)
{
    std::lock_guard lock(m_mutex);
    Service *service = serviceOf(h, ServiceChangeConfig, Call::ChangeConfig);
    if (!service)
        return false;
    if (service->markedForDelete)
        return fail(ErrorServiceMarkedForDelete);
    ServiceConfig &c = service->config;
    // ServiceNoChange leaves a number unchanged; a null text leaves a text unchanged.
    const auto change = [](std::uint32_t &field, std::uint32_t value) {
        if (value != ServiceNoChange)
            field = value;
    };
    change(c.serviceType, serviceType);
    change(c.startType, startType);
    change(c.errorControl, errorControl);
    if (binaryPathName)
        c.binaryPathName = binaryPathName;
    if (loadOrderGroup)
        c.loadOrderGroup = loadOrderGroup;
    // The tag is never changed, only reported back.
    if (tagId)
        *tagId = c.tagId;
    if (dependencies)
        c.dependencies = readList(dependencies);
    if (serviceStartName)
        c.serviceStartName = serviceStartName;
    if (displayName)
        c.displayName = displayName;
    return true;
}

bool StandInServiceManager::startService(ServiceHandle h)
{
    std::lock_guard lock(m_mutex);
    Service *service = serviceOf(h, ServiceStart, Call::StartService);
    if (!service)
        return false;
    if (service->markedForDelete)
        return fail(ErrorServiceMarkedForDelete);
    if (service->status.currentState != ServiceStopped)
        return fail(ErrorServiceAlreadyRunning);
    // Enters the scripted startState; a pending state stays until a test calls setState.
    enterState(*service, service->startState);
    return true;
}

bool StandInServiceManager::controlService(ServiceHandle h, std::uint32_t control, ServiceStatus &status)
{
    std::lock_guard lock(m_mutex);
    // Fetched first to read the service name; it is used only after serviceOf has proved the
    // handle valid.
    const Handle *open = handle(h);
    // Controls other than stop ask for no access bits and then fail as invalid controls.
    Service *service = serviceOf(h, control == ServiceControlStop ? ServiceStop : 0, Call::ControlService);
    if (!service)
        return false;
    if (control != ServiceControlStop)
        return fail(ErrorInvalidServiceControl);
    const std::uint32_t state = service->status.currentState;
    if (state == ServiceStopped)
        return fail(ErrorServiceNotActive);
    if (state == ServiceStopPending || state == ServiceStartPending)
        return fail(ErrorServiceCannotAcceptCtrl);
    if (hasActiveDependents(open->service))
        return fail(ErrorDependentServicesRunning);
    // Records each accepted stop in order, so a test can check that dependents stopped before what
    // they depend on.
    m_stopOrder.push_back(open->service);
    // With stopPolls 0 the service stops at once. Otherwise it goes pending, and the wait hint is
    // set afterwards because enterState does not set it.
    enterState(*service, service->stopPolls == 0 ? ServiceStopped : ServiceStopPending);
    if (service->status.currentState == ServiceStopPending)
        service->status.waitHint = service->stopWaitHint;
    status = service->status;
    return true;
}

bool StandInServiceManager::queryServiceStatus(ServiceHandle h, ServiceStatus &status)
{
    std::lock_guard lock(m_mutex);
    Service *service = serviceOf(h, ServiceQueryStatus, Call::QueryStatus);
    if (!service)
        return false;
    // Each query while pending counts down; with stopPolls 2, the first query leaves the service
    // pending and the second moves it to stopOutcome. A countdown of Never keeps it pending.
    if (service->status.currentState == ServiceStopPending && service->pendingPolls != Never
        && --service->pendingPolls <= 0) {
        enterState(*service, service->stopOutcome);
        // A scripted outcome applies to one stop only; later stops end stopped.
        service->stopOutcome = ServiceStopped;
    }
    status = service->status;
    return true;
}

bool StandInServiceManager::enumDependentServices(ServiceHandle h, std::uint32_t serviceState,
                                                  std::uint32_t bufferSize, std::uint32_t &bytesNeeded,
                                                  std::vector<DependentService> &services)
{
    std::lock_guard lock(m_mutex);
    const Handle *open = handle(h);
    if (!serviceOf(h, ServiceEnumerateDependents, Call::EnumDependents))
        return false;
    std::vector<DependentService> found;
    bytesNeeded = 0;
    // Dependents are listed in m_order order. ServiceActive selects those not stopped, and any
    // other state value selects stopped ones.
    for (const std::u16string &name : m_order) {
        const Service &candidate = m_services.at(name);
        const auto deps = splitList(candidate.config.dependencies);
        const bool active = candidate.status.currentState != ServiceStopped;
        if (std::find(deps.begin(), deps.end(), open->service) == deps.end()
            || active != (serviceState == ServiceActive))
            continue;
        found.push_back({ name, candidate.config.displayName, candidate.status });
        // Each dependent adds 48 bytes plus its name and display name with NULs.
        bytesNeeded += dependentRecordSize + textSize(name) + textSize(candidate.config.displayName);
    }
    // On failure services is left untouched, but bytesNeeded reports the full size.
    if (bufferSize < bytesNeeded)
        return fail(ErrorMoreData);
    services = std::move(found);
    return true;
}

bool StandInServiceManager::closeServiceHandle(ServiceHandle h)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(h);
    if (it == m_handles.end())
        return fail(ErrorInvalidHandle);
    // Copied before erase, since the name lives in the erased entry.
    const std::u16string service = it->second.service;
    m_handles.erase(it);
    // Closing the last handle of a marked, stopped service removes it.
    removeIfGone(service);
    return true;
}

// Reads the thread's last error, which fail set.
std::uint32_t StandInServiceManager::lastError() const { return Platform::lastError(); }

std::uint32_t StandInServiceManager::tickCount() { return m_tickCount(); }

// The lock is released before m_sleep because the virtual clock's sleep locks m_mutex again, and a
// real sleep would otherwise block every other call.
void StandInServiceManager::sleep(std::uint32_t milliseconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(milliseconds);
    }
    m_sleep(milliseconds);
}

void StandInServiceManager::addService(const std::u16string &name, std::uint32_t state,
                                       const std::vector<std::u16string> &dependencies)
{
    std::lock_guard lock(m_mutex);
    Service service;
    service.config.serviceType = ServiceWin32OwnProcess;
    service.config.startType = ServiceDemandStart;
    service.config.errorControl = ServiceErrorNormal;
    service.config.binaryPathName = name + u".exe";
    for (const std::u16string &dependency : dependencies)
        service.config.dependencies += dependency + u'\0';
    service.config.dependencies += u'\0';
    service.config.serviceStartName = u"LocalSystem";
    service.config.displayName = name;
    service.status.serviceType = ServiceWin32OwnProcess;
    // A service added in any state other than stopped gets a process id.
    enterState(service, state);
    m_services[name] = service;
    m_order.push_back(name);
}

void StandInServiceManager::setState(const std::u16string &name, std::uint32_t state, std::uint32_t waitHint)
{
    std::lock_guard lock(m_mutex);
    Service &service = m_services.at(name);
    enterState(service, state);
    // Set after enterState, so a stopped service can carry a hint too; entering StopPending also
    // restarts the countdown.
    service.status.waitHint = waitHint;
}

void StandInServiceManager::setProcessId(const std::u16string &name, std::uint32_t pid)
{
    std::lock_guard lock(m_mutex);
    m_services.at(name).status.processId = pid;
}

void StandInServiceManager::setStopBehaviour(const std::u16string &name, int polls, std::uint32_t waitHint)
{
    std::lock_guard lock(m_mutex);
    Service &service = m_services.at(name);
    service.stopPolls = polls;
    service.stopWaitHint = waitHint;
    // A stop already pending restarts its countdown with the new count.
    if (service.status.currentState == ServiceStopPending)
        service.pendingPolls = polls;
}

void StandInServiceManager::setStopOutcome(const std::u16string &name, std::uint32_t state)
{
    std::lock_guard lock(m_mutex);
    m_services.at(name).stopOutcome = state;
}

void StandInServiceManager::setStartState(const std::u16string &name, std::uint32_t state)
{
    std::lock_guard lock(m_mutex);
    m_services.at(name).startState = state;
}

void StandInServiceManager::failCall(Call call, std::uint32_t error, const std::u16string &service, int after)
{
    std::lock_guard lock(m_mutex);
    // Appended after earlier entries, which take precedence for the same call and service.
    m_failures.push_back({ call, error, service, after });
}

void StandInServiceManager::clearFailures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

void StandInServiceManager::denyManagerAccess(std::uint32_t access)
{
    std::lock_guard lock(m_mutex);
    // Replaces any mask set before.
    m_deniedManagerAccess = access;
}

void StandInServiceManager::denyAccess(const std::u16string &service, std::uint32_t access)
{
    std::lock_guard lock(m_mutex);
    m_deniedAccess[service] = access;
}

// Time moves only when sleep is called: starting at 1000, sleep(250) makes tickCount return 1250.
// The 32-bit sum wraps as the real count does.
void StandInServiceManager::useVirtualClock(std::uint32_t startTick)
{
    {
        std::lock_guard lock(m_mutex);
        m_virtualTick = startTick;
    }
    setClock(
        [this] {
            std::lock_guard lock(m_mutex);
            return m_virtualTick;
        },
        [this](std::uint32_t milliseconds) {
            std::lock_guard lock(m_mutex);
            m_virtualTick += milliseconds;
        });
}

// Takes no lock, so it must be called before other threads use tickCount or sleep.
void StandInServiceManager::setClock(std::function<std::uint32_t()> tickCount,
                                     std::function<void(std::uint32_t)> sleep)
{
    m_tickCount = std::move(tickCount);
    m_sleep = std::move(sleep);
}

bool StandInServiceManager::hasService(const std::u16string &name) const
{
    std::lock_guard lock(m_mutex);
    return m_services.count(name) != 0;
}

bool StandInServiceManager::isMarkedForDelete(const std::u16string &name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_services.find(name);
    return it != m_services.end() && it->second.markedForDelete;
}

ServiceConfig StandInServiceManager::config(const std::u16string &name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_services.find(name);
    // An unknown service gives a default config, so dependencies below gives an empty list.
    return it == m_services.end() ? ServiceConfig() : it->second.config;
}

ServiceStatus StandInServiceManager::status(const std::u16string &name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_services.find(name);
    return it == m_services.end() ? ServiceStatus() : it->second.status;
}

std::vector<std::u16string> StandInServiceManager::dependencies(const std::u16string &name) const
{
    return splitList(config(name).dependencies);
}

std::vector<std::u16string> StandInServiceManager::stopOrder() const
{
    std::lock_guard lock(m_mutex);
    return m_stopOrder;
}

std::vector<std::uint32_t> StandInServiceManager::sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

// Counts handles still open, so a test can find ones left unclosed.
std::size_t StandInServiceManager::openHandles() const
{
    std::lock_guard lock(m_mutex);
    return m_handles.size();
}

} // namespace Platform
