/*
 * Tests the platform's service manager against the real service control manager, using two
 * services of a helper program, one depending on the other. TestServices picks unique names,
 * creates a named event per service and opens the manager. When destroyed, it stops, releases and
 * deletes whatever services remain. The main case needs elevation and splits into subcases for a
 * duplicate create, the two-call configuration query, a partial reconfiguration, start and stop
 * order, and deletion. Further cases cover an absent service, closing handle 0, and the tick
 * count.
 */
#include "framework/platform/process.h"
#include "framework/platform/servicemanager.h"
#include "testsupport.h"

#include <doctest.h>

#include <string>
#include <vector>

using namespace Platform;

namespace {

// Copies each wchar_t into a char16_t one to one, which matches because wchar_t holds UTF-16 on
// Windows.
std::u16string u16(const std::wstring &text) { return std::u16string(text.begin(), text.end()); }

// The dependencies as the manager stored them for the service, each name ended by a NUL, then a NUL.
std::u16string registeredDependencies(const std::u16string &service)
{
    const std::wstring key
        = L"System\\CurrentControlSet\\Services\\" + std::wstring(service.begin(), service.end());
    wchar_t buffer[512] = {};
    // The size is in bytes, and RegGetValueW replaces it with the number of bytes written,
    // terminating NULs included.
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr,
                     buffer, &size)
        != ERROR_SUCCESS)
        return {};
    // Divides bytes by the character size; for the list base, NUL the stored value is base, NUL,
    // NUL, hence the extra NUL the test appends.
    return std::u16string(reinterpret_cast<const char16_t *>(buffer), size / sizeof(wchar_t));
}

// Two services of the test service program, the second depending on the first; both are deleted
// again, whatever the test left them in.
class TestServices
{
public:
    TestServices()
        : base(u16(TestSupport::uniqueName(L"vxTestBase")))
        , dependent(u16(TestSupport::uniqueName(L"vxTestDependent")))
        , m_manager(serviceManager())
        , m_baseMayStop(mayStopEvent(base))
        , m_dependentMayStop(mayStopEvent(dependent))
    {
        manager = m_manager.openManager(SC_MANAGER_ALL_ACCESS);
    }
    ~TestServices()
    {
        // The dependent goes first, because the manager refuses to stop a service while one of its
        // dependents is running.
        for (const std::u16string *name : { &dependent, &base }) {
            const ServiceHandle service = m_manager.openService(manager, name->c_str(), SERVICE_ALL_ACCESS);
            if (!service)
                continue;
            ServiceStatus status;
            // The result is ignored: a service that is not running refuses the stop, and the wait
            // below ends either way.
            m_manager.controlService(service, SERVICE_CONTROL_STOP, status);
            // Setting the event lets a stopping helper finish, so the wait for SERVICE_STOPPED can
            // succeed.
            allowStop(*name);
            waitForState(service, SERVICE_STOPPED);
            m_manager.deleteService(service);
            m_manager.closeServiceHandle(service);
        }
        m_manager.closeServiceHandle(manager);
        CloseHandle(m_baseMayStop);
        CloseHandle(m_dependentMayStop);
    }

    // A stopping service stays stop pending until this is called.
    void allowStop(const std::u16string &name)
    {
        // Any name other than base sets the dependent's event.
        SetEvent(name == base ? m_baseMayStop : m_dependentMayStop);
    }

    ServiceHandle create(const std::u16string &name, const char16_t *dependencies)
    {
        const std::u16string command
            = u16(L"\"" + TestSupport::helperPath(L"testservice.exe") + L"\" ") + name;
        // dependencies, when not null, is a list of service names, each ended by a NUL and the
        // whole list by another NUL, as CreateService takes it.
        return m_manager.createService(manager, name.c_str(), (name + u" display").c_str(),
                                       SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, dependencies,
                                       nullptr, nullptr);
    }

    std::uint32_t state(ServiceHandle service)
    {
        ServiceStatus status;
        // 0 is not a service state, so a failed query never matches a wanted state.
        return m_manager.queryServiceStatus(service, status) ? status.currentState : 0;
    }

    bool waitForState(ServiceHandle service, std::uint32_t wanted)
    {
        return TestSupport::waitFor([&] { return state(service) == wanted; });
    }

    ServiceConfig config(ServiceHandle service)
    {
        std::uint32_t needed = 0;
        ServiceConfig config;
        // The first call, with no room, only yields the needed size; the second passes that size
        // and fills the record.
        m_manager.queryServiceConfig(service, config, 0, needed);
        m_manager.queryServiceConfig(service, config, needed, needed);
        return config;
    }

    const std::u16string base, dependent;
    // Stays 0 if the manager could not be opened, which the test checks.
    ServiceHandle manager = 0;

private:
    static HANDLE mayStopEvent(const std::u16string &name)
    {
        // Manual-reset and unset at first, so once set it stays set for every later wait; the
        // Global prefix lets a process in another session open it by name.
        return CreateEventW(nullptr, TRUE, FALSE,
                            (L"Global\\" + std::wstring(name.begin(), name.end()) + L"_mayStop").c_str());
    }

    ServiceManager &m_manager;
    HANDLE m_baseMayStop;
    HANDLE m_dependentMayStop;
};

} // namespace

TEST_CASE("services: installed, started, stopped with the dependent first, reconfigured, deleted")
{
    if (!TestSupport::isElevated()) {
        MESSAGE("installing services needs elevation: not checked for a standard user");
        return;
    }
    ServiceManager &sm = serviceManager();
    TestServices services;
    REQUIRE(services.manager != 0);

    const ServiceHandle base = services.create(services.base, nullptr);
    REQUIRE(base != 0);
    // Appending one NUL stores base, NUL, and c_str adds the second NUL that ends the list.
    const std::u16string dependencyList = services.base + u'\0';
    const ServiceHandle dependent = services.create(services.dependent, dependencyList.c_str());
    REQUIRE(dependent != 0);

    SUBCASE("creating an existing service fails")
    {
        // A second create with the same name returns 0 and sets ERROR_SERVICE_EXISTS.
        CHECK(services.create(services.base, nullptr) == 0);
        CHECK(sm.lastError() == ERROR_SERVICE_EXISTS);
    }

    SUBCASE("the configuration in two calls: the size first, then the record")
    {
        std::uint32_t needed = 0;
        ServiceConfig config;
        // With a size of 0, the query fails with ERROR_INSUFFICIENT_BUFFER and writes the size it
        // needs into needed.
        CHECK_FALSE(sm.queryServiceConfig(dependent, config, 0, needed));
        CHECK(sm.lastError() == ERROR_INSUFFICIENT_BUFFER);
        REQUIRE(needed > 0);
        REQUIRE(sm.queryServiceConfig(dependent, config, needed, needed));
        CHECK(config.serviceType == SERVICE_WIN32_OWN_PROCESS);
        CHECK(config.startType == SERVICE_DEMAND_START);
        CHECK(config.errorControl == SERVICE_ERROR_NORMAL);
        // Wine's manager reports no dependencies; the list given reaches the service's registry entry.
        CHECK(registeredDependencies(services.dependent) == dependencyList + u'\0');
        CHECK(config.displayName == services.dependent + u" display");
        CHECK(config.binaryPathName.find(u"testservice.exe\" " + services.dependent) != std::u16string::npos);
    }

    SUBCASE("the start type and the command line change alone; the rest stays")
    {
        const ServiceConfig before = services.config(base);
        // SERVICE_NO_CHANGE and null pointers leave those settings as they are.
        REQUIRE(sm.changeServiceConfig(base, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        ServiceConfig after = services.config(base);
        CHECK(after.startType == SERVICE_AUTO_START);
        CHECK(after.binaryPathName == before.binaryPathName);
        CHECK(after.displayName == before.displayName);

        const std::u16string command = before.binaryPathName + u" --changed";
        REQUIRE(sm.changeServiceConfig(base, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                       u"renamed"));
        after = services.config(base);
        CHECK(after.binaryPathName == command);
        CHECK(after.displayName == u"renamed");
        CHECK(after.startType == SERVICE_AUTO_START);
    }

    SUBCASE("started, stopped with its running dependent, and stopped again")
    {
        REQUIRE(sm.startService(base));
        REQUIRE(services.waitForState(base, SERVICE_RUNNING));
        // Starting a service that is already running fails with ERROR_SERVICE_ALREADY_RUNNING.
        CHECK_FALSE(sm.startService(base));
        CHECK(sm.lastError() == ERROR_SERVICE_ALREADY_RUNNING);
        ServiceStatus status;
        REQUIRE(sm.queryServiceStatus(base, status));
        CHECK(status.processId != 0);
        // The reported process id names a live process.
        CHECK(openProcess(status.processId));

        REQUIRE(sm.startService(dependent));
        REQUIRE(services.waitForState(dependent, SERVICE_RUNNING));

        // With no room given, the running dependent does not fit: Windows answers ERROR_MORE_DATA and
        // the size it needs. The dependent goes first, as service control stops it.
        std::uint32_t needed = 0;
        std::vector<DependentService> dependents;
        const bool listed = sm.enumDependentServices(base, SERVICE_ACTIVE, 0, needed, dependents);
        if (TestSupport::isWine()) {
            // Wine's enumeration reports no dependents at all; the size protocol and the refusal to
            // stop a service whose dependents run are the stand-in's, checked on Linux.
            MESSAGE("Wine lists no dependent services");
            CHECK(listed);
            CHECK(dependents.empty());
        } else {
            CHECK_FALSE(listed);
            CHECK(sm.lastError() == ERROR_MORE_DATA);
            CHECK(needed > 0);
        }
        REQUIRE(sm.controlService(dependent, SERVICE_CONTROL_STOP, status));
        // allowStop has not been called yet, so the state reported right after the request is
        // still stop pending.
        CHECK(status.currentState == SERVICE_STOP_PENDING);
        services.allowStop(services.dependent);
        CHECK(services.waitForState(dependent, SERVICE_STOPPED));
        REQUIRE(sm.queryServiceStatus(base, status));
        // Stopping the dependent leaves the base running.
        CHECK(status.currentState == SERVICE_RUNNING);
        REQUIRE(sm.controlService(base, SERVICE_CONTROL_STOP, status));
        services.allowStop(services.base);
        CHECK(services.waitForState(base, SERVICE_STOPPED));

        // Stopping a service that has already stopped fails with ERROR_SERVICE_NOT_ACTIVE.
        CHECK_FALSE(sm.controlService(base, SERVICE_CONTROL_STOP, status));
        CHECK(sm.lastError() == ERROR_SERVICE_NOT_ACTIVE);
    }

    SUBCASE("deleted: gone once its handles are closed")
    {
        // Deletion only marks the service; it disappears once its last handle closes, so the open
        // is retried until it fails with ERROR_SERVICE_DOES_NOT_EXIST.
        REQUIRE(sm.deleteService(dependent));
        REQUIRE(sm.closeServiceHandle(dependent));
        CHECK(TestSupport::waitFor([&] {
            const ServiceHandle again
                = sm.openService(services.manager, services.dependent.c_str(), SERVICE_QUERY_STATUS);
            if (again)
                sm.closeServiceHandle(again);
            return !again && sm.lastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        }));
        // Returns early because dependent is already closed, and the closes at the end would close
        // it a second time.
        sm.closeServiceHandle(base);
        return;
    }

    sm.closeServiceHandle(dependent);
    sm.closeServiceHandle(base);
}

TEST_CASE("services: a service that is not installed cannot be opened")
{
    ServiceManager &sm = serviceManager();
    const ServiceHandle manager = sm.openManager(SC_MANAGER_CONNECT);
    REQUIRE(manager != 0);
    CHECK(sm.openService(manager, u16(TestSupport::uniqueName(L"vxAbsent")).c_str(), SERVICE_QUERY_CONFIG)
          == 0);
    CHECK(sm.lastError() == ERROR_SERVICE_DOES_NOT_EXIST);
    CHECK(sm.closeServiceHandle(manager));
    // Handle 0 is refused with ERROR_INVALID_HANDLE.
    CHECK_FALSE(sm.closeServiceHandle(0));
    CHECK(sm.lastError() == ERROR_INVALID_HANDLE);
}

namespace {

// Wine's tick count is the time its server wrote when it last handled a request, so a sleep that asks
// nothing of the server may be followed by an old count: a request first (a wait on this process, which
// has not ended) brings it up to date. Windows moves it at every timer tick.
std::uint32_t currentTickCount(ServiceManager &sm)
{
    WaitForSingleObject(GetCurrentProcess(), 0);
    return sm.tickCount();
}

} // namespace

TEST_CASE("services: the tick count follows the system's sleep")
{
    ServiceManager &sm = serviceManager();
    const std::uint32_t before = currentTickCount(sm);
    sm.sleep(100);
    // Unsigned subtraction still gives the right difference if the count wrapped between the two
    // reads.
    const std::uint32_t elapsed = currentTickCount(sm) - before;
    // The count advances in steps of the system timer (about 16 ms): two of them may be lost.
    CHECK(elapsed >= 100 - 2 * 16);
    // The upper bound catches a count that went backwards, which unsigned subtraction turns into a
    // huge value.
    CHECK(elapsed < 10000);
}
