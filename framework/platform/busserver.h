#pragma once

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
};

// The server on the Unix socket at path. NotFound when a part of the path is a link, the path is no
// socket or nobody accepts a connection there at once.
BusServerOwner unixSocketServer(const std::string &path);
// The same for a socket in the abstract namespace, which has no owner on the file system.
BusServerOwner abstractSocketServer(const std::string &name);

struct TcpListeners
{
    // False for a host that is not on the loopback interface (or cannot be resolved): nothing to look up.
    bool loopback = false;
    // The users of every listening socket that a connection to the host and port could reach.
    std::vector<UserIdentity> users;
};

// family is the bus address's: "ipv4", "ipv6" or empty for either.
TcpListeners tcpListeners(const std::string &host, const std::string &family, std::uint16_t port);

} // namespace Platform
