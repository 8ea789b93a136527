#include "framework/platform/busserver.h"

#include "framework/platform/descriptor_linux_p.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int tcpListenState = 0x0A;

// Opens the socket node at path one part at a time from the root (or the working directory),
// following no link at any depth; -1 when a part is a link or the node is no socket.
int openSocketNode(const std::string &path)
{
    Descriptor node(::open(path.compare(0, 1, "/") == 0 ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::istringstream parts(path);
    std::string part;
    bool last = false;
    while (node.fd() >= 0 && !last && std::getline(parts, part, '/')) {
        last = parts.eof();
        if (part.empty())
            continue;
        node.reset(
            ::openat(node.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY)));
    }
    struct stat info;
    if (node.fd() < 0 || !last || ::fstat(node.fd(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return -1;
    return node.release();
}

// Connects without waiting: a listener that accepts nobody (full backlog) is no server. The peer's
// credentials are those of whoever made the listening socket, whatever the socket's name.
BusServerOwner serverAt(const sockaddr_un &address, socklen_t length)
{
    BusServerOwner owner;
    const Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    struct ucred credentials = {};
    socklen_t size = sizeof(credentials);
    if (probe.fd() < 0 || ::connect(probe.fd(), reinterpret_cast<const sockaddr *>(&address), length) != 0
        || ::getsockopt(probe.fd(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return owner;
    owner.result = BusServerOwner::Found;
    owner.user = std::to_string(credentials.uid);
    return owner;
}

bool isLoopback(const sockaddr *address)
{
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family != AF_INET6)
        return false;
    const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

// The 16 bytes of an address, IPv4 ones in their IPv6-mapped form.
std::string addressBytes(const sockaddr *address)
{
    in6_addr v6 = {};
    if (address->sa_family == AF_INET) {
        v6.s6_addr[10] = v6.s6_addr[11] = 0xFF;
        std::memcpy(&v6.s6_addr[12], &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, 4);
    } else {
        v6 = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    }
    return std::string(reinterpret_cast<const char *>(v6.s6_addr), sizeof(v6.s6_addr));
}

// A local address of /proc/net/tcp ("0100007F:1F95") or tcp6: 32-bit words in hex, each in the
// kernel's byte order, then the port.
std::optional<std::string> procAddressBytes(const std::string &field, bool v6, std::uint16_t *port)
{
    const std::size_t colon = field.find(':');
    const std::size_t words = v6 ? 4 : 1;
    if (colon != words * 8)
        return std::nullopt;
    std::string bytes(v6 ? 0 : 12, '\0');
    if (!v6)
        bytes[10] = bytes[11] = char(0xFF);
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t word = std::uint32_t(std::stoul(field.substr(i * 8, 8), nullptr, 16));
        bytes.append(reinterpret_cast<const char *>(&word), sizeof(word));
    }
    *port = std::uint16_t(std::stoul(field.substr(colon + 1), nullptr, 16));
    return bytes;
}

bool isWildcard(const std::string &bytes, bool v6)
{
    static const std::string any6(16, '\0');
    static const std::string any4 = std::string(10, '\0') + "\xFF\xFF" + std::string(4, '\0');
    return bytes == (v6 ? any6 : any4);
}

// The users of the sockets in one table that listen on port at target or on every address.
void addListeners(const char *table, bool v6, const std::string &target, std::uint16_t port,
                  std::vector<UserIdentity> &users)
{
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        std::uint16_t listenPort = 0;
        const std::optional<std::string> bytes = procAddressBytes(local, v6, &listenPort);
        if (!bytes || std::stoi(state, nullptr, 16) != tcpListenState || listenPort != port)
            continue;
        if (*bytes == target || isWildcard(*bytes, v6))
            users.push_back(uid);
    }
}

} // namespace

UserIdentity currentUser() { return std::to_string(::getuid()); }

UserIdentity superUser() { return "0"; }

BusServerOwner unixSocketServer(const std::string &path)
{
    const Descriptor node(openSocketNode(path));
    if (node.fd() < 0)
        return {};
    // Through the node opened, so that the probe reaches the socket that was checked.
    const std::string nodePath = "/proc/self/fd/" + std::to_string(node.fd());
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, nodePath.c_str(), nodePath.size() + 1);
    return serverAt(address, sizeof(address));
}

BusServerOwner abstractSocketServer(const std::string &name)
{
    struct sockaddr_un address = {};
    if (name.size() + 1 > sizeof(address.sun_path))
        return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return serverAt(address, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
}

TcpListeners tcpListeners(const std::string &host, const std::string &family, std::uint16_t port)
{
    TcpListeners listeners;
    struct addrinfo hints = {};
    hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return listeners;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        if (!isLoopback(entry->ai_addr))
            continue;
        listeners.loopback = true;
        const std::string target = addressBytes(entry->ai_addr);
        if (entry->ai_family == AF_INET)
            addListeners("/proc/net/tcp", false, target, port, listeners.users);
        // An IPv6 socket on every address may take IPv4 connections too.
        addListeners("/proc/net/tcp6", true, target, port, listeners.users);
    }
    ::freeaddrinfo(found);
    return listeners;
}

} // namespace Platform
