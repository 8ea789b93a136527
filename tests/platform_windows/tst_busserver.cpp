#include "framework/platform/busserver.h"
#include "framework/platform/busserver_windows_p.h"
#include "testsupport.h"

#include <doctest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <string>
#include <vector>

using namespace Platform;

namespace {

// A TCP socket of this process listening on a free port of address.
class Listener
{
public:
    Listener(int family, const char *address)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = socket(family, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_storage bound {};
        int length = family == AF_INET ? int(sizeof(sockaddr_in)) : int(sizeof(sockaddr_in6));
        bound.ss_family = ADDRESS_FAMILY(family);
        void *where = family == AF_INET
            ? static_cast<void *>(&reinterpret_cast<sockaddr_in *>(&bound)->sin_addr)
            : static_cast<void *>(&reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_addr);
        if (m_socket == INVALID_SOCKET || inet_pton(family, address, where) != 1
            || bind(m_socket, reinterpret_cast<sockaddr *>(&bound), length) != 0 || listen(m_socket, 5) != 0
            || getsockname(m_socket, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
            return;
        m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound)->sin_port
                                         : reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
    }
    ~Listener()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        WSACleanup();
    }
    std::uint16_t port() const { return m_port; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    std::uint16_t m_port = 0;
};

// Wine records no owning process of a socket (its TCP table gives pid 0), so there a listener's user is
// unknown, which trusts it with nothing; Windows names the process.
bool ownersUnknown() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

} // namespace

TEST_CASE("bus server: the current user is this process's token user, the administrator local system")
{
    CHECK(currentUser().rfind("S-1-5-", 0) == 0);
    CHECK(superUser() == "S-1-5-18");
}

TEST_CASE("bus server: a loopback listener's user is the user of the process that listens")
{
    struct Row
    {
        const char *name;
        int family;
        const char *bound;
        const char *host;
        const char *addressFamily;
    };
    const Row rows[] = {
        { "IPv4 loopback", AF_INET, "127.0.0.1", "127.0.0.1", "ipv4" },
        { "every IPv4 address, asked as localhost", AF_INET, "0.0.0.0", "localhost", "ipv4" },
        { "IPv6 loopback", AF_INET6, "::1", "::1", "ipv6" },
        // However the host is written, a connection that could land here is judged as one to loopback.
        { "IPv4 loopback, asked as 0.0.0.0", AF_INET, "127.0.0.1", "0.0.0.0", "ipv4" },
        { "IPv4 loopback, asked as 0", AF_INET, "127.0.0.1", "0", "ipv4" },
        { "IPv6 loopback, asked as ::", AF_INET6, "::1", "::", "ipv6" },
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        const Listener listener(row.family, row.bound);
        REQUIRE(listener.port() != 0);
        const TcpListeners found = tcpListeners(row.host, row.addressFamily, listener.port());
        CHECK(found.loopback);
        REQUIRE(found.users.size() == 1);
        CHECK(found.users.front() == (ownersUnknown() ? std::string() : currentUser()));
    }
}

TEST_CASE("bus server: another loopback address, no listener and a remote host")
{
    const Listener other(AF_INET, "127.0.0.2");
    REQUIRE(other.port() != 0);
    const TcpListeners elsewhere = tcpListeners("127.0.0.1", "ipv4", other.port());
    CHECK(elsewhere.loopback);
    CHECK(elsewhere.users.empty());

    const TcpListeners remote = tcpListeners("192.0.2.1", "ipv4", 8245);
    CHECK(remote.resolved);
    CHECK_FALSE(remote.loopback);
    CHECK(remote.users.empty());

    CHECK_FALSE(tcpListeners("no-such-host.invalid", "", 8245).resolved);
}

namespace {

// The first IPv4 address of one of this machine's adapters that is not a loopback address; empty
// where there is none.
std::string adapterAddress()
{
    std::vector<BYTE> buffer(16384);
    ULONG size = ULONG(buffer.size());
    auto *adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data());
    if (GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr, adapters,
                             &size)
        != NO_ERROR)
        return {};
    for (const IP_ADAPTER_ADDRESSES *adapter = adapters; adapter; adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS *unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            const auto *address = reinterpret_cast<const sockaddr_in *>(unicast->Address.lpSockaddr);
            char text[INET_ADDRSTRLEN] = {};
            if (address->sin_family == AF_INET && address->sin_addr.S_un.S_un_b.s_b1 != 127
                && inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
                return text;
        }
    }
    return {};
}

} // namespace

// A connection to an address of any adapter lands on this machine, so its listener is judged as a
// loopback one: another user's there is refused like another user's on 127.0.0.1.
TEST_CASE("bus server: a listener on an adapter's address is one of this machine")
{
    const std::string address = adapterAddress();
    if (address.empty()) {
        MESSAGE("this machine has no adapter address but loopback");
        return;
    }
    CAPTURE(address);
    const Listener listener(AF_INET, address.c_str());
    REQUIRE(listener.port() != 0);
    const TcpListeners found = tcpListeners(address, "ipv4", listener.port());
    CHECK(found.loopback);
    REQUIRE(found.users.size() == 1);
    CHECK(found.users.front() == (ownersUnknown() ? std::string() : currentUser()));
}

// Wine's table names no listener's process, so the rule is asked directly with process ids.
TEST_CASE("bus server: only the process the service manager runs as vxdbus counts as the local system's")
{
    const DWORD self = GetCurrentProcessId();
    struct Row
    {
        std::string name;
        DWORD pid;
        DWORD busService;
        std::string user;
    };
    const Row rows[] = {
        { "a process while no vxdbus runs", self, 0, currentUser() },
        { "the vxdbus service's process", self, self, superUser() },
        { "another process than the vxdbus service's", self, self + 4, currentUser() },
        { "pid 0, which names no process", 0, 0, std::string() },
    };
    for (const Row &row : rows) {
        INFO(row.name);
        CHECK(userOfListener(row.pid, row.busService) == row.user);
    }
}

TEST_CASE("bus server: a Unix socket's server cannot be told")
{
    CHECK(unixSocketServer("C:\\\\bus").result == BusServerOwner::CannotTell);
    CHECK(abstractSocketServer("bus").result == BusServerOwner::CannotTell);
}

namespace {

// The installation's bus daemon service, played by the test service program listening on a port;
// deleted again when the object goes. Not made where a real installation has one.
class BusService
{
public:
    BusService()
    {
        m_manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        wchar_t directory[MAX_PATH];
        GetTempPathW(MAX_PATH, directory);
        m_portFile = directory + TestSupport::uniqueName(L"vxdbus_port") + L".txt";
        const std::wstring command
            = L"\"" + TestSupport::helperPath(L"testservice.exe") + L"\" vxdbus \"" + m_portFile + L"\"";
        m_service = CreateServiceW(m_manager, L"vxdbus", L"vxdbus", SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                   command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (m_service && StartServiceW(m_service, 0, nullptr))
            TestSupport::waitFor([&] { return readPort(); });
    }
    ~BusService()
    {
        if (m_service) {
            SERVICE_STATUS status;
            ControlService(m_service, SERVICE_CONTROL_STOP, &status);
            TestSupport::waitFor([&] {
                return QueryServiceStatus(m_service, &status) && status.dwCurrentState == SERVICE_STOPPED;
            });
            DeleteService(m_service);
            CloseServiceHandle(m_service);
        }
        CloseServiceHandle(m_manager);
        DeleteFileW(m_portFile.c_str());
    }
    std::uint16_t port() const { return m_port; }

private:
    bool readPort()
    {
        const HANDLE file = CreateFileW(m_portFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        char text[16] = {};
        DWORD got = 0;
        const bool read
            = file != INVALID_HANDLE_VALUE && ReadFile(file, text, sizeof(text) - 1, &got, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        m_port = read && got ? std::uint16_t(std::stoul(text)) : 0;
        return m_port != 0;
    }

    SC_HANDLE m_manager = nullptr;
    SC_HANDLE m_service = nullptr;
    std::wstring m_portFile;
    std::uint16_t m_port = 0;
};

} // namespace

// A tool without elevation may not open the local system account's token, so the daemon that the
// service manager runs as vxdbus counts as that account by its process alone.
TEST_CASE("bus server: the listener of the vxdbus service is the local system account's")
{
    if (!TestSupport::isElevated()) {
        MESSAGE("installing the vxdbus service needs elevation: not checked for a standard user");
        return;
    }
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE installed = OpenServiceW(manager, L"vxdbus", SERVICE_QUERY_STATUS);
    if (installed)
        CloseServiceHandle(installed);
    CloseServiceHandle(manager);
    if (installed) {
        MESSAGE("a vxdbus service of a real installation is there; not replaced");
        return;
    }
    const BusService bus;
    REQUIRE(bus.port() != 0);
    const TcpListeners found = tcpListeners("127.0.0.1", "ipv4", bus.port());
    CHECK(found.loopback);
    REQUIRE(found.users.size() == 1);
    if (ownersUnknown())
        MESSAGE("Wine names no owning process of a listener: its user stays unknown");
    CHECK(found.users.front() == (ownersUnknown() ? std::string() : superUser()));
}
