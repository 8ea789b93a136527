#include "framework/platform/busserver.h"
#include "framework/platform/busserver_p.h"
#include "framework/platform/busserver_windows_p.h"
#include "framework/platform/win32_p.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

namespace {

UserIdentity sidText(PSID sid)
{
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text))
        return {};
    const UserIdentity identity(text);
    LocalFree(text);
    return identity;
}

UserIdentity processUser(HANDLE process)
{
    std::vector<BYTE> sid = Win32::processUserSid(process);
    return sid.empty() ? UserIdentity() : sidText(sid.data());
}

// A process this one may not look into has no known user, which trusts it with nothing.
UserIdentity userOfProcess(DWORD pid)
{
    const Win32::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process.isValid() ? processUser(process.get()) : UserIdentity();
}

// The process the service manager runs as the installation's bus daemon, 0 when none runs. Only an
// administrator may install or configure that service, so its process is trusted as the local
// system account without a look at its token, which a user without elevation may not open.
DWORD busServiceProcess()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return 0;
    const SC_HANDLE service = OpenServiceW(manager, L"vxdbus", SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (service
        && !QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(&status),
                                 sizeof(status), &needed))
        status.dwProcessId = 0;
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return status.dwProcessId;
}

// The listener table of one address family, owners included.
template<typename Table> std::vector<BYTE> listenerTable(ULONG family)
{
    std::vector<BYTE> buffer;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    while (status == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size ? size : sizeof(Table));
        size = DWORD(buffer.size());
        status = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    return status == NO_ERROR ? buffer : std::vector<BYTE>();
}

std::string addressBytes(const sockaddr *address)
{
    return TcpAddress::fromSocketAddress<sockaddr_in, sockaddr_in6>(address, AF_INET);
}

// The unicast addresses of every adapter of this machine.
std::vector<std::string> interfaceAddresses()
{
    std::vector<std::string> addresses;
    std::vector<BYTE> buffer(16384);
    ULONG size = ULONG(buffer.size());
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    while (status == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    }
    if (status != NO_ERROR)
        return addresses;
    for (auto *adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.data()); adapter;
         adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS *unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next)
            addresses.push_back(addressBytes(unicast->Address.lpSockaddr));
    }
    return addresses;
}

struct Listener
{
    bool v6;
    std::string address;
    DWORD pid;
};

// Every listener on port; nullopt when a table cannot be read, so that none is left out unseen.
std::optional<std::vector<Listener>> listenersOn(std::uint16_t port)
{
    const std::vector<BYTE> v4 = listenerTable<MIB_TCPTABLE_OWNER_PID>(AF_INET);
    const std::vector<BYTE> v6 = listenerTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6);
    if (v4.empty() || v6.empty())
        return std::nullopt;
    std::vector<Listener> listeners;
    {
        const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(v4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID &row = table->table[i];
            if (ntohs(u_short(row.dwLocalPort)) == port)
                listeners.push_back({ false, TcpAddress::fromIpv4(&row.dwLocalAddr), row.dwOwningPid });
        }
    }
    {
        const auto *table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID *>(v6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID &row = table->table[i];
            if (ntohs(u_short(row.dwLocalPort)) == port)
                listeners.push_back({ true, TcpAddress::fromIpv6(row.ucLocalAddr), row.dwOwningPid });
        }
    }
    return listeners;
}

bool startSockets()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

} // namespace

// Pid 0 is no process: the system names no owner with it.
UserIdentity userOfListener(DWORD pid, DWORD busService)
{
    return pid != 0 && pid == busService ? superUser() : userOfProcess(pid);
}

UserIdentity currentUser() { return processUser(GetCurrentProcess()); }

UserIdentity superUser() { return "S-1-5-18"; }

// Windows has no credentials of a Unix socket's peer to read: its server cannot be judged, so such an
// address is not joined.
BusServerOwner unixSocketServer(const std::string &)
{
    BusServerOwner owner;
    owner.result = BusServerOwner::CannotTell;
    return owner;
}

BusServerOwner abstractSocketServer(const std::string &name) { return unixSocketServer(name); }

TcpListeners tcpListeners(const std::string &host, const std::string &family, std::uint16_t port)
{
    TcpListeners result;
    ADDRINFOA hints = {};
    hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOA *found = nullptr;
    result.resolved = startSockets() && getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0;
    if (!result.resolved)
        return result;
    const std::vector<std::string> interfaces = interfaceAddresses();
    std::vector<std::string> targets;
    // Windows refuses a connection to the unspecified address; it is judged as one to loopback.
    for (const ADDRINFOA *entry = found; entry; entry = entry->ai_next)
        targets.push_back(TcpAddress::landing(addressBytes(entry->ai_addr)));
    freeaddrinfo(found);
    const bool local = std::any_of(targets.begin(), targets.end(), [&](const std::string &target) {
        return TcpAddress::isThisMachine(target, interfaces);
    });
    const std::optional<std::vector<Listener>> listeners = local ? listenersOn(port) : std::nullopt;
    std::vector<TcpAddress::Listener> owned;
    const DWORD busService = listeners ? busServiceProcess() : 0;
    // The table does not tell whether an IPv6 socket is IPv6-only: counted as one that takes IPv4
    // connections too.
    for (const Listener &listener : listeners ? *listeners : std::vector<Listener>())
        owned.push_back({ listener.v6, false, listener.address, userOfListener(listener.pid, busService) });
    TcpAddress::judge(result, targets, interfaces, listeners ? &owned : nullptr);
    return result;
}

} // namespace Platform
