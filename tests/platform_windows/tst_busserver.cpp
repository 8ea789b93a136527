#include "framework/platform/busserver.h"

#include <doctest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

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
    CHECK_FALSE(remote.loopback);
    CHECK(remote.users.empty());
}

TEST_CASE("bus server: a Unix socket's server cannot be told")
{
    CHECK(unixSocketServer("C:\\\\bus").result == BusServerOwner::CannotTell);
    CHECK(abstractSocketServer("bus").result == BusServerOwner::CannotTell);
}
