#pragma once

#include "framework/platform/fileobject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// A user as the system names it: the decimal uid on Linux, the SID in its text form on Windows.
using UserIdentity = std::string;

UserIdentity currentUser();
// The account that may do anything: root, the local system account.
UserIdentity superUser();

// Who runs the server behind one bus address, looked up before a client connects to it.
struct BusServerOwner
{
    enum Result { Found, NotFound, CannotTell };
    Result result = NotFound;
    UserIdentity user;
    // A Unix socket found: the socket node that was judged, held open, and a path that reaches that
    // very node for as long as it is held, whatever happens to the name meanwhile.
    FileObject node;
    std::string nodePath;
};

// The server on the Unix socket at path. NotFound when a part of the path is a link that the
// resolver's trust rule does not follow (resolver.h, as for a name outside the roots), the path is
// no socket or nobody accepts a connection there at once.
BusServerOwner unixSocketServer(const std::string &path);
// The same for a socket in the abstract namespace, which has no owner on the file system.
BusServerOwner abstractSocketServer(const std::string &name);

// One address a host resolved to, where a connection to it is delivered.
struct TcpEndpoint
{
    // The address as a literal (dotted IPv4, or IPv6 in full) and its family, "ipv4" or "ipv6".
    std::string host;
    std::string family;
    // On this machine (see TcpListeners::loopback), and then the users of every listening socket
    // that could take a connection to it; none where the table of sockets cannot be read whole.
    bool local = false;
    std::vector<UserIdentity> users;
};

struct TcpListeners
{
    // False for a host that does not resolve: nothing can be judged.
    bool resolved = false;
    // True when a connection to the host may land on this machine: an address of the loopback
    // interface, the unspecified address (which lands on loopback) or an address of any interface.
    bool loopback = false;
    // The users of every listening socket that such a connection could reach; none when the system's
    // table of sockets cannot be read whole.
    std::vector<UserIdentity> users;
    // Every address the host resolved to, in the resolver's order.
    std::vector<TcpEndpoint> endpoints;
};

// Every address the host resolves to with the bus address's family ("ipv4", "ipv6" or empty for
// either), each as the kernel would deliver a connection to port on it.
TcpListeners tcpListeners(const std::string &host, const std::string &family, std::uint16_t port);

} // namespace Platform
