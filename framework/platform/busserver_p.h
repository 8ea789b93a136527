#pragma once

// Shared by both halves of the bus server lookup only.

#include "framework/platform/busserver.h"

#include <string>
#include <vector>

namespace Platform {
namespace TcpAddress {

// The 16 bytes of an address: an IPv4 one (4 bytes in network order) in its IPv6-mapped form, an IPv6
// one as it is.
std::string fromIpv4(const void *address);
std::string fromIpv6(const void *address);
// The same of a socket address, a sockaddr_in where its family is inet4, else a sockaddr_in6, in the
// system's own types.
template<typename In4, typename In6, typename SocketAddress>
std::string fromSocketAddress(const SocketAddress *address, int inet4)
{
    return address->sa_family == inet4 ? fromIpv4(&reinterpret_cast<const In4 *>(address)->sin_addr)
                                       : fromIpv6(&reinterpret_cast<const In6 *>(address)->sin6_addr);
}

// Where a connection to the address is delivered: one to the unspecified address goes to the loopback
// address of its family.
std::string landing(const std::string &address);

// A loopback address, or one of the interfaces' addresses.
bool isThisMachine(const std::string &address, const std::vector<std::string> &interfaces);

// Whether a listener on listenerAddress may take a connection to target: one on that address or on
// every address of its family; an IPv6 one takes IPv4 connections too unless it is IPv6-only.
bool takes(bool v6, bool v6Only, const std::string &listenerAddress, const std::string &target);

struct Listener
{
    bool v6 = false;
    bool v6Only = false;
    std::string address;
    UserIdentity user;
};

// Fills in what result tells of targets (landing addresses, in the resolver's order) from the
// interfaces' addresses and the listeners on the port; without listeners (a table that cannot be
// read whole) only which targets are local.
void judge(TcpListeners &result, const std::vector<std::string> &targets,
           const std::vector<std::string> &interfaces, const std::vector<Listener> *listeners);

} // namespace TcpAddress
} // namespace Platform
