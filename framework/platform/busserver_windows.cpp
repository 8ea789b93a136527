#include "framework/platform/busserver.h"
#include "framework/platform/win32_p.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <sddl.h>

#include <cstring>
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

void addIpv4Listeners(const in_addr &target, std::uint16_t port, std::vector<UserIdentity> &users)
{
    const std::vector<BYTE> buffer = listenerTable<MIB_TCPTABLE_OWNER_PID>(AF_INET);
    if (buffer.empty())
        return;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID &row = table->table[i];
        if (ntohs(u_short(row.dwLocalPort)) == port
            && (row.dwLocalAddr == target.s_addr || row.dwLocalAddr == INADDR_ANY))
            users.push_back(userOfProcess(row.dwOwningPid));
    }
}

// IPv6 sockets on every address may take IPv4 connections too (dual stack).
void addIpv6Listeners(const in6_addr *target, std::uint16_t port, std::vector<UserIdentity> &users)
{
    const std::vector<BYTE> buffer = listenerTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6);
    if (buffer.empty())
        return;
    static const UCHAR any[16] = {};
    const auto *table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID *>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID &row = table->table[i];
        if (ntohs(u_short(row.dwLocalPort)) != port)
            continue;
        if (std::memcmp(row.ucLocalAddr, any, 16) == 0
            || (target && std::memcmp(row.ucLocalAddr, target->s6_addr, 16) == 0))
            users.push_back(userOfProcess(row.dwOwningPid));
    }
}

bool isLoopback(const sockaddr *address)
{
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family != AF_INET6)
        return false;
    static const UCHAR loopback[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    return std::memcmp(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr.s6_addr, loopback, 16) == 0;
}

void addListeners(const sockaddr *address, std::uint16_t port, std::vector<UserIdentity> &users)
{
    if (address->sa_family == AF_INET) {
        addIpv4Listeners(reinterpret_cast<const sockaddr_in *>(address)->sin_addr, port, users);
        addIpv6Listeners(nullptr, port, users);
    } else {
        addIpv6Listeners(&reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, port, users);
    }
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

UserIdentity currentUser() { return processUser(GetCurrentProcess()); }

UserIdentity superUser() { return "S-1-5-18"; }

// Windows has no credentials of a Unix socket's peer to read: such an address is used as given.
BusServerOwner unixSocketServer(const std::string &)
{
    BusServerOwner owner;
    owner.result = BusServerOwner::CannotTell;
    return owner;
}

BusServerOwner abstractSocketServer(const std::string &name) { return unixSocketServer(name); }

TcpListeners tcpListeners(const std::string &host, const std::string &family, std::uint16_t port)
{
    TcpListeners listeners;
    ADDRINFOA hints = {};
    hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOA *found = nullptr;
    if (!startSockets() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return listeners;
    for (const ADDRINFOA *entry = found; entry; entry = entry->ai_next) {
        if (!isLoopback(entry->ai_addr))
            continue;
        listeners.loopback = true;
        addListeners(entry->ai_addr, port, listeners.users);
    }
    freeaddrinfo(found);
    return listeners;
}

} // namespace Platform
