/*
 * Answers, on Linux, who runs the server behind a bus address. For a Unix socket it opens the node
 * beneath the resolver's roots, probes it through the descriptor's /proc path with a non-blocking
 * connect and reads the peer's uid; an abstract name is probed directly. For TCP it resolves the
 * host and checks whether any landing address is on this machine. Only then does it dump the
 * kernel's listening sockets on the port over sock_diag netlink for both families and hand
 * everything to TcpAddress::judge. A socket table that cannot be read whole yields no listener
 * list at all, never a partial one.
 */
#include "framework/platform/busserver.h"

#include "framework/platform/busserver_p.h"
#include "framework/platform/descriptor_linux_p.h"
#include "framework/platform/fileobject_linux_p.h"
#include "framework/platform/resolver_linux_p.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {

// Used as a bit position in the dump request's state mask, so the kernel returns only sockets in
// this state.
constexpr int tcpListenState = 0x0A;

// Opens the socket node at path as the resolver opens a name; none when a link on the way is not
// followed or the node is no socket.
Descriptor openSocketNode(const std::string &path)
{
    // O_PATH opens the node without connecting to it, and with O_NOFOLLOW a link in the last part
    // opens as the link itself, which then fails the socket check below.
    Descriptor node(openBeneathRoots(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat info;
    if (!node.isOpen() || ::fstat(node.fd(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return Descriptor();
    return node;
}

// Connects without waiting: a listener that accepts nobody (full backlog) is no server. The peer's
// credentials are those of whoever made the listening socket, whatever the socket's name.
BusServerOwner serverAt(const sockaddr_un &address, socklen_t length)
{
    BusServerOwner owner;
    // SOCK_NONBLOCK makes connect fail at once when the backlog is full instead of waiting, so
    // such a listener reads as NotFound.
    const Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    struct ucred credentials = {};
    socklen_t size = sizeof(credentials);
    // Any failure leaves the default NotFound; on the connected socket SO_PEERCRED gives the
    // credentials of the listening side.
    if (probe.fd() < 0 || ::connect(probe.fd(), reinterpret_cast<const sockaddr *>(&address), length) != 0
        || ::getsockopt(probe.fd(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return owner;
    owner.result = BusServerOwner::Found;
    // The uid in decimal, the same form currentUser gives, so the two compare as strings.
    owner.user = std::to_string(credentials.uid);
    return owner;
}

std::string addressBytes(const sockaddr *address)
{
    // Both families come out as 16 bytes, IPv4 in its mapped form, so interface, resolver and
    // socket table addresses compare directly.
    return TcpAddress::fromSocketAddress<sockaddr_in, sockaddr_in6>(address, AF_INET);
}

// The addresses of every interface of this machine.
std::vector<std::string> interfaceAddresses()
{
    std::vector<std::string> addresses;
    struct ifaddrs *interfaces = nullptr;
    // When the list cannot be read no interface address is known, and only loopback can make a
    // target local.
    if (::getifaddrs(&interfaces) != 0)
        return addresses;
    for (const ifaddrs *entry = interfaces; entry; entry = entry->ifa_next) {
        // Entries without an address, and those of other families, are skipped.
        if (entry->ifa_addr
            && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            addresses.push_back(addressBytes(entry->ifa_addr));
    }
    ::freeifaddrs(interfaces);
    return addresses;
}

using TcpAddress::Listener;

// length is the payload after the netlink header, so the attributes after the fixed message are
// walked within it.
Listener listenerOf(const inet_diag_msg *socket, std::size_t length)
{
    Listener listener;
    listener.v6 = socket->idiag_family == AF_INET6;
    listener.user = std::to_string(socket->idiag_uid);
    listener.address = listener.v6 ? TcpAddress::fromIpv6(socket->id.idiag_src)
                                   : TcpAddress::fromIpv4(socket->id.idiag_src);
    // Attributes start after the aligned fixed part: a 100-byte payload with a 72-byte
    // inet_diag_msg leaves 28 bytes, and RTA_OK stops at a truncated attribute.
    auto attributeLength = int(length - NLMSG_ALIGN(sizeof(*socket)));
    for (auto *attribute = reinterpret_cast<const rtattr *>(socket + 1); RTA_OK(attribute, attributeLength);
         attribute = RTA_NEXT(attribute, attributeLength)) {
        // When this attribute is absent the listener stays counted as not IPv6-only.
        if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
            listener.v6Only = *static_cast<const std::uint8_t *>(RTA_DATA(attribute)) != 0;
    }
    return listener;
}

// Asks for a dump of every TCP socket of one family in the listening state; true only means the
// whole request was sent.
bool requestListeners(int netlink, int family)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message = {};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = std::uint8_t(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << tcpListenState;
    return ::send(netlink, &message, sizeof(message), 0) == ssize_t(sizeof(message));
}

// The listening TCP sockets of one family on port, from the kernel's socket table (the same that
// ss reads); nullopt when the table cannot be read whole.
std::optional<std::vector<Listener>> listenersOf(int family, std::uint16_t port)
{
    const Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.fd() < 0 || !requestListeners(netlink.fd(), family))
        return std::nullopt;
    std::vector<Listener> listeners;
    // Aligned so that the headers can be read in place.
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        // With MSG_TRUNC the whole message's length, so that a cut one is not read as complete.
        const ssize_t got = ::recv(netlink.fd(), buffer, sizeof(buffer), MSG_TRUNC);
        // A zero read, an error, or a message longer than the buffer (reported through MSG_TRUNC)
        // gives nullopt, since a partial table could hide a listener.
        if (got <= 0 || std::size_t(got) > sizeof(buffer))
            return std::nullopt;
        // NLMSG_OK stops at a header that does not fit in remaining, and the outer loop then reads
        // the next datagram.
        auto remaining = int(got);
        for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            // Only the end of the dump returns the collected list.
            if (header->nlmsg_type == NLMSG_DONE)
                return listeners;
            // An error message or a reply too short for the fixed part makes the whole table
            // unreadable.
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
                || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::nullopt;
            const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            // The request has no port filter, so the port is matched here; idiag_sport is in
            // network order.
            if (ntohs(socket->id.idiag_sport) == port)
                listeners.push_back(listenerOf(socket, header->nlmsg_len - NLMSG_LENGTH(0)));
        }
    }
}

std::optional<std::vector<Listener>> listenersOn(std::uint16_t port)
{
    std::optional<std::vector<Listener>> all = listenersOf(AF_INET, port);
    const std::optional<std::vector<Listener>> v6 = listenersOf(AF_INET6, port);
    // Either family failing discards both, so no listener is left out unseen.
    if (!all || !v6)
        return std::nullopt;
    all->insert(all->end(), v6->begin(), v6->end());
    return all;
}

// Every address the host may resolve to, as the bus library asks for it with the address's family.
std::vector<std::string> landingAddresses(const std::string &host, const std::string &family, bool *resolved)
{
    std::vector<std::string> addresses;
    struct addrinfo hints = {};
    // Any family text other than the two asks for both families.
    hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo *found = nullptr;
    *resolved = ::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0;
    if (!*resolved)
        return addresses;
    // Each address is mapped through landing, so an unspecified one becomes loopback of its
    // family.
    for (const addrinfo *entry = found; entry; entry = entry->ai_next)
        addresses.push_back(TcpAddress::landing(addressBytes(entry->ai_addr)));
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace

UserIdentity currentUser() { return std::to_string(::getuid()); }

UserIdentity superUser() { return "0"; }

BusServerOwner unixSocketServer(const std::string &path)
{
    // The node stays open from the check through the probe, and closes on return unless it is
    // Found.
    FileObject node = adoptedObject(openSocketNode(path), FileObjectType::Other);
    if (!node.isOpen())
        return {};
    // Through the node opened, so that the probe, and the connection after it, reach the socket that
    // was checked.
    const std::string nodePath = descriptorPath(node);
    // nodePath is /proc/self/fd/N, far shorter than sun_path, so it fits together with its
    // terminating null.
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, nodePath.c_str(), nodePath.size() + 1);
    BusServerOwner owner = serverAt(address, sizeof(address));
    if (owner.result == BusServerOwner::Found) {
        // Kept only on Found, so the caller connects through the very node that was judged.
        owner.node = std::move(node);
        owner.nodePath = nodePath;
    }
    return owner;
}

BusServerOwner abstractSocketServer(const std::string &name)
{
    struct sockaddr_un address = {};
    // The leading null byte plus the name must fit; a longer name is NotFound.
    if (name.size() + 1 > sizeof(address.sun_path))
        return {};
    address.sun_family = AF_UNIX;
    // The leading null marks the abstract namespace and the length, not a terminator, ends the
    // name: "bus" gives 2 + 1 + 3 = 6 bytes.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return serverAt(address, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
}

TcpListeners tcpListeners(const std::string &host, const std::string &family, std::uint16_t port)
{
    TcpListeners result;
    const std::vector<std::string> targets = landingAddresses(host, family, &result.resolved);
    const std::vector<std::string> interfaces = interfaceAddresses();
    const bool local = std::any_of(targets.begin(), targets.end(), [&](const std::string &target) {
        return TcpAddress::isThisMachine(target, interfaces);
    });
    // The socket table is read only when some target is on this machine; a host that did not
    // resolve has no targets and so none.
    const std::optional<std::vector<Listener>> listeners = local ? listenersOn(port) : std::nullopt;
    // A null list tells judge only which targets are local.
    TcpAddress::judge(result, targets, interfaces, listeners ? &*listeners : nullptr);
    return result;
}

} // namespace Platform
