/*
 * Simulates a service control manager inside the process: each handle refers either to the manager
 * or to one named service, and every call checks the handle, its access bits and the refuses hook
 * before acting on a Service record in m_services. Failures set the last error and return false or
 * a zero handle. A stop moves a service to stop-pending, and later status queries count
 * pendingPolls down until stopOutcome is entered. A service marked for delete lingers until it is
 * stopped and its last handle closes. addService, editService and setClock seed records, change
 * them and replace the clock directly.
 */
#include "framework/platform/inprocessservicemanager.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Platform {

namespace {

// Sizes the real manager's packed records take, so that callers see its buffer protocol.
constexpr std::uint32_t configRecordSize = 64;
constexpr std::uint32_t dependentRecordSize = 48;

// Bytes for the text plus its terminating NUL in UTF-16: u"abc" takes (3 + 1) * 2 = 8.
std::uint32_t textSize(const std::u16string &text)
{
    return static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t));
}

// A null pointer reads as the empty string instead of being dereferenced.
std::u16string text(const char16_t *value) { return value ? std::u16string(value) : std::u16string(); }

// Reads a list of NUL-terminated names that an empty name ends.
std::u16string readList(const char16_t *list)
{
    std::u16string result;
    // Each step skips a name and its NUL, so the input must end with an empty name; appending the
    // pointer copies up to that name's NUL.
    for (const char16_t *name = list; *name; name += std::char_traits<char16_t>::length(name) + 1) {
        result += name;
        result += u'\0';
    }
    // Restores the closing NUL so the stored list keeps its double-NUL ending; an empty input
    // gives a single NUL.
    result += u'\0';
    return result;
}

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

// Starts on the real steady clock and sleep; setClock swaps both.
InProcessServiceManager::InProcessServiceManager()
    : m_tickCount(realTickCount)
    , m_sleep(realSleep)
{ }

InProcessServiceManager::~InProcessServiceManager() = default;

// Stores the error as the last error and returns false, so failing calls can end with return
// fail(...).
bool InProcessServiceManager::fail(std::uint32_t error) const
{
    setLastError(error);
    return false;
}

// Same as fail but yields zero, the value each failed open or create returns.
ServiceHandle InProcessServiceManager::failHandle(std::uint32_t error) const
{
    fail(error);
    return 0;
}

std::vector<std::u16string> InProcessServiceManager::splitList(const std::u16string &list)
{
    std::vector<std::u16string> names;
    for (std::size_t begin = 0; begin < list.size();) {
        // Clamping npos to the end accepts a list whose final NUL is missing; u"a\0bc\0\0" splits
        // into {a, bc}.
        const std::size_t end = std::min(list.find(u'\0', begin), list.size());
        // An empty name ends the list, so anything after a double NUL is ignored.
        if (end == begin)
            break;
        names.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return names;
}

// Refuses nothing; callers return at once when it refuses, without setting an error of their own.
bool InProcessServiceManager::refuses(Call, const std::u16string &, std::uint32_t) { return false; }

const InProcessServiceManager::Handle *InProcessServiceManager::handle(ServiceHandle h) const
{
    const auto it = m_handles.find(h);
    // Null for an unknown or closed handle.
    return it == m_handles.end() ? nullptr : &it->second;
}

// The service behind a service handle that grants the access, or null with the error set.
InProcessServiceManager::Service *InProcessServiceManager::serviceOf(ServiceHandle h, std::uint32_t access,
                                                                     Call call)
{
    const Handle *open = handle(h);
    // Unknown and manager handles are invalid; otherwise every requested bit must be held, so a
    // handle with 0x14 passes a request for 0x10, and a request for 0 always passes.
    const std::uint32_t error = !open || open->isManager ? ErrorInvalidHandle
        : (open->access & access) != access              ? ErrorAccessDenied
                                                         : 0;
    if (error != 0) {
        fail(error);
        return nullptr;
    }
    // The refusal is checked only after the handle, so a bad handle reports its own error first.
    if (refuses(call, open->service, access))
        return nullptr;
    // at() cannot miss here because removeIfGone erases a service only when no handle names it.
    return &m_services.at(open->service);
}

ServiceHandle InProcessServiceManager::newHandle(const Handle &handle)
{
    // Each new handle takes the next counter value, so a closed handle's number is not issued
    // again.
    const ServiceHandle h = m_nextHandle++;
    m_handles.emplace(h, handle);
    return h;
}

void InProcessServiceManager::enterState(Service &service, std::uint32_t state)
{
    service.status.currentState = state;
    // Stopping clears the process id and wait hint; any other state keeps an existing id or takes
    // the next one, so a service moving between running states keeps its id.
    if (state == ServiceStopped) {
        service.status.processId = 0;
        service.status.waitHint = 0;
    } else if (service.status.processId == 0) {
        service.status.processId = m_nextPid++;
    }
    // Arms the countdown that queryServiceStatus decrements.
    if (state == ServiceStopPending)
        service.pendingPolls = service.stopPolls;
}

void InProcessServiceManager::removeIfGone(const std::u16string &name)
{
    const auto it = m_services.find(name);
    // A service is erased only once it is marked for delete, stopped and named by no open handle;
    // m_order is trimmed with it.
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

bool InProcessServiceManager::hasActiveDependents(const std::u16string &name) const
{
    return std::any_of(m_services.begin(), m_services.end(), [&](const auto &entry) {
        const auto deps = splitList(entry.second.config.dependencies);
        // Any state other than stopped counts as active, including stop-pending.
        return entry.second.status.currentState != ServiceStopped
            && std::find(deps.begin(), deps.end(), name) != deps.end();
    });
}

ServiceHandle InProcessServiceManager::openManager(std::uint32_t access)
{
    std::lock_guard lock(m_mutex);
    // The manager call is checked against refuses with an empty service name.
    if (refuses(Call::OpenManager, {}, access))
        return 0;
    // Connecting is granted with every manager handle.
    return newHandle({ true, {}, access | ScManagerConnect });
}

ServiceHandle InProcessServiceManager::openService(ServiceHandle manager, const char16_t *name,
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
    // A service marked for delete cannot be opened again, though handles already open keep
    // working.
    if (it->second.markedForDelete)
        return failHandle(ErrorServiceMarkedForDelete);
    if (refuses(Call::OpenService, serviceName, access))
        return 0;
    return newHandle({ false, serviceName, access });
}

ServiceHandle InProcessServiceManager::createService(
    ServiceHandle manager, const char16_t *name, const char16_t *displayName, std::uint32_t access,
    std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
    const char16_t *binaryPathName, const char16_t *loadOrderGroup, std::uint32_t *tagId,
    const char16_t *dependencies, const char16_t *serviceStartName, const char16_t *)
{
    std::lock_guard lock(m_mutex);
    const Handle *open = handle(manager);
    if (!open || !open->isManager || !name)
        return failHandle(ErrorInvalidHandle);
    // Only the create-service bit is required of the manager handle.
    if (!(open->access & ScManagerCreateService))
        return failHandle(ErrorAccessDenied);
    const std::u16string serviceName(name);
    const auto existing = m_services.find(serviceName);
    if (existing != m_services.end())
        return failHandle(existing->second.markedForDelete ? ErrorServiceMarkedForDelete
                                                           : ErrorServiceExists);
    if (refuses(Call::CreateService, serviceName, access))
        return 0;
    Service service;
    // Missing dependencies become an empty list (one NUL), a missing start name LocalSystem, and a
    // missing or empty display name the service name; tagId is read in here.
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
    // New services start stopped with no process id.
    service.status.currentState = ServiceStopped;
    m_services.emplace(serviceName, service);
    // m_order keeps creation order, which enumDependentServices follows.
    m_order.push_back(serviceName);
    return newHandle({ false, serviceName, access });
}

bool InProcessServiceManager::deleteService(ServiceHandle h)
{
    std::lock_guard lock(m_mutex);
    Service *service = serviceOf(h, Delete, Call::DeleteService);
    if (!service)
        return false;
    // Deleting only marks the record; it goes when removeIfGone finds it stopped and unreferenced,
    // so h itself keeps it alive until closed. A second delete fails.
    if (service->markedForDelete)
        return fail(ErrorServiceMarkedForDelete);
    service->markedForDelete = true;
    return true;
}

bool InProcessServiceManager::queryServiceConfig(ServiceHandle h, ServiceConfig &config,
                                                 std::uint32_t bufferSize, std::uint32_t &bytesNeeded)
{
    std::lock_guard lock(m_mutex);
    const Service *service = serviceOf(h, ServiceQueryConfig, Call::QueryConfig);
    if (!service)
        return false;
    const ServiceConfig &c = service->config;
    // Fixed record plus each string with its NUL; dependencies already carry theirs. A path
    // u"a.exe" (12), empty group (2), one-NUL dependencies (2), u"LocalSystem" (24) and display
    // name u"a" (4) give 64 + 44 = 108.
    bytesNeeded = configRecordSize + textSize(c.binaryPathName) + textSize(c.loadOrderGroup)
        + static_cast<std::uint32_t>(c.dependencies.size() * sizeof(char16_t)) + textSize(c.serviceStartName)
        + textSize(c.displayName);
    // bytesNeeded is set even when this fails, so callers can retry with that size.
    if (bufferSize < bytesNeeded)
        return fail(ErrorInsufficientBuffer);
    config = c;
    return true;
}

bool InProcessServiceManager::changeServiceConfig(ServiceHandle h, std::uint32_t serviceType,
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
    // ServiceNoChange leaves a numeric field as it is, and a null pointer leaves a string as it
    // is.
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
    // tagId is an output here: it receives the current tag and is never stored.
    if (tagId)
        *tagId = c.tagId;
    if (dependencies)
        c.dependencies = readList(dependencies);
    if (serviceStartName)
        c.serviceStartName = serviceStartName;
    // An empty display name is stored as given, unlike createService, which falls back to the
    // service name.
    if (displayName)
        c.displayName = displayName;
    return true;
}

bool InProcessServiceManager::startService(ServiceHandle h)
{
    std::lock_guard lock(m_mutex);
    Service *service = serviceOf(h, ServiceStart, Call::StartService);
    if (!service)
        return false;
    if (service->markedForDelete)
        return fail(ErrorServiceMarkedForDelete);
    // Only a stopped service starts; the service's startState chooses the state entered, which may
    // be a pending one.
    if (service->status.currentState != ServiceStopped)
        return fail(ErrorServiceAlreadyRunning);
    enterState(*service, service->startState);
    return true;
}

bool InProcessServiceManager::controlService(ServiceHandle h, std::uint32_t control, ServiceStatus &status)
{
    std::lock_guard lock(m_mutex);
    const Handle *open = handle(h);
    // Non-stop controls request no access, pass the handle check and then fail as invalid
    // controls; a stop needs ServiceStop.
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
    // open is known valid here because serviceOf succeeded on the same handle.
    if (hasActiveDependents(open->service))
        return fail(ErrorDependentServicesRunning);
    // stopPolls 0 stops at once; otherwise the service stays stop-pending with stopWaitHint until
    // stopPolls status queries have passed.
    enterState(*service, service->stopPolls == 0 ? ServiceStopped : ServiceStopPending);
    if (service->status.currentState == ServiceStopPending)
        service->status.waitHint = service->stopWaitHint;
    status = service->status;
    return true;
}

bool InProcessServiceManager::queryServiceStatus(ServiceHandle h, ServiceStatus &status)
{
    std::lock_guard lock(m_mutex);
    Service *service = serviceOf(h, ServiceQueryStatus, Call::QueryStatus);
    if (!service)
        return false;
    // With stopPolls 2, the stop reports pending, the first query leaves 1, and the second reaches
    // 0 and enters stopOutcome, which then resets to stopped so it applies to one stop only. A
    // negative count keeps the service pending.
    if (service->status.currentState == ServiceStopPending && service->pendingPolls >= 0
        && --service->pendingPolls <= 0) {
        enterState(*service, service->stopOutcome);
        service->stopOutcome = ServiceStopped;
    }
    status = service->status;
    return true;
}

bool InProcessServiceManager::enumDependentServices(ServiceHandle h, std::uint32_t serviceState,
                                                    std::uint32_t bufferSize, std::uint32_t &bytesNeeded,
                                                    std::vector<DependentService> &services)
{
    std::lock_guard lock(m_mutex);
    const Handle *open = handle(h);
    if (!serviceOf(h, ServiceEnumerateDependents, Call::EnumDependents))
        return false;
    std::vector<DependentService> found;
    bytesNeeded = 0;
    // Walking m_order returns dependents in creation order.
    for (const std::u16string &name : m_order) {
        const Service &candidate = m_services.at(name);
        const auto deps = splitList(candidate.config.dependencies);
        const bool active = candidate.status.currentState != ServiceStopped;
        // ServiceActive selects dependents in any state but stopped; every other serviceState
        // value selects stopped ones.
        if (std::find(deps.begin(), deps.end(), open->service) == deps.end()
            || active != (serviceState == ServiceActive))
            continue;
        found.push_back({ name, candidate.config.displayName, candidate.status });
        // Each entry costs 48 plus its two strings: name and display name u"b" give 48 + 4 + 4 =
        // 56.
        bytesNeeded += dependentRecordSize + textSize(name) + textSize(candidate.config.displayName);
    }
    // Too small a buffer returns nothing, with bytesNeeded holding the full size.
    if (bufferSize < bytesNeeded)
        return fail(ErrorMoreData);
    services = std::move(found);
    return true;
}

bool InProcessServiceManager::closeServiceHandle(ServiceHandle h)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(h);
    if (it == m_handles.end())
        return fail(ErrorInvalidHandle);
    // Copied before the erase destroys the entry, so removeIfGone can then free a deleted, stopped
    // service this was the last handle to.
    const std::u16string service = it->second.service;
    m_handles.erase(it);
    removeIfGone(service);
    return true;
}

// Reads back what fail stored through setLastError.
std::uint32_t InProcessServiceManager::lastError() const { return Platform::lastError(); }

std::uint32_t InProcessServiceManager::tickCount() { return m_tickCount(); }

void InProcessServiceManager::sleep(std::uint32_t milliseconds) { m_sleep(milliseconds); }

// Both callables must be non-empty, since calling an empty std::function throws
// std::bad_function_call.
void InProcessServiceManager::setClock(std::function<std::uint32_t()> tickCount,
                                       std::function<void(std::uint32_t)> sleep)
{
    m_tickCount = std::move(tickCount);
    m_sleep = std::move(sleep);
}

// Seeds a record directly, with no handle or access check, replacing any record with that name;
// enterState gives a process id to any state but stopped.
void InProcessServiceManager::addService(const std::u16string &name, std::uint32_t state,
                                         const std::vector<std::u16string> &dependencies)
{
    std::lock_guard lock(m_mutex);
    Service service;
    service.config.serviceType = ServiceWin32OwnProcess;
    service.config.startType = ServiceDemandStart;
    service.config.errorControl = ServiceErrorNormal;
    service.config.binaryPathName = name + u".exe";
    // Builds the double-NUL list: {a, b} becomes u"a\0b\0\0", and no dependencies give a single
    // NUL.
    for (const std::u16string &dependency : dependencies)
        service.config.dependencies += dependency + u'\0';
    service.config.dependencies += u'\0';
    service.config.serviceStartName = u"LocalSystem";
    service.config.displayName = name;
    service.status.serviceType = ServiceWin32OwnProcess;
    enterState(service, state);
    m_services[name] = service;
    m_order.push_back(name);
}

void InProcessServiceManager::editService(const std::u16string &name,
                                          const std::function<void(Service &)> &edit)
{
    std::lock_guard lock(m_mutex);
    // at() throws std::out_of_range for an unknown name; edit runs with m_mutex held.
    edit(m_services.at(name));
}

InProcessServiceManager::Service InProcessServiceManager::serviceCopy(const std::u16string &name,
                                                                      bool *found) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_services.find(name);
    if (found)
        *found = it != m_services.end();
    // Returns a snapshot copy; for an unknown name, a default Service with found set false.
    return it == m_services.end() ? Service() : it->second;
}

std::u16string InProcessServiceManager::serviceName(ServiceHandle h) const
{
    std::lock_guard lock(m_mutex);
    const Handle *open = handle(h);
    // Empty for a manager handle or an unknown one.
    return open ? open->service : std::u16string();
}

std::size_t InProcessServiceManager::handleCount() const
{
    std::lock_guard lock(m_mutex);
    // Counts open handles of both kinds.
    return m_handles.size();
}

} // namespace Platform
