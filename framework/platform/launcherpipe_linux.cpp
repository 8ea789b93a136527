#include "framework/platform/launcherpipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {

const char pipePrefix[] = "\\\\.\\pipe\\";
constexpr struct timeval connectTimeout = { 1, 0 };

// A pipe "\\.\pipe\NAME" lives as the Unix socket NAME in the runtime directory.
std::string socketPath(const std::string &pipeName)
{
    std::string name = pipeName;
    if (name.compare(0, sizeof(pipePrefix) - 1, pipePrefix) == 0)
        name.erase(0, sizeof(pipePrefix) - 1);
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtimeDir && *runtimeDir ? runtimeDir : "/tmp";
    return dir + "/" + name;
}

// Only the launcher of this user, or one run by the administrator, may stop the tool.
bool peerIsTrusted(int fd)
{
    struct ucred credentials = {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid() || credentials.uid == 0;
}

// The name lies in a directory that other users may write to: only a socket itself (never a
// link) that this user or the administrator made counts, and it is held open so that the
// connect reaches that very socket.
int openTrustedSocketNode(const std::string &path)
{
    const int node = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (node < 0)
        return -1;
    struct stat info;
    if (::fstat(node, &info) != 0 || !S_ISSOCK(info.st_mode)
        || (info.st_uid != ::getuid() && info.st_uid != 0)) {
        ::close(node);
        return -1;
    }
    return node;
}

// Connects through the node's /proc entry. A listener that accepts nobody (full backlog) holds
// the connect for at most connectTimeout.
int connectToNode(int node)
{
    const std::string nodePath = "/proc/self/fd/" + std::to_string(node);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, nodePath.c_str(), nodePath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct timeval timeout = connectTimeout;
    const struct timeval none = {};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int openPipeForReading(const std::string &pipeName)
{
    const std::string path = socketPath(pipeName);
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return InvalidPipe;
    const int node = openTrustedSocketNode(path);
    if (node < 0)
        return InvalidPipe;
    const int fd = connectToNode(node);
    ::close(node);
    if (fd < 0)
        return InvalidPipe;
    if (!peerIsTrusted(fd)) {
        ::close(fd);
        return InvalidPipe;
    }
    return fd;
}

bool readPipe(int pipe, char *buffer, std::size_t size, std::size_t *bytesRead, std::uint32_t *error)
{
    ssize_t got = -1;
    do {
        got = ::recv(pipe, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    *bytesRead = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (got > 0) {
        *error = ErrorSuccess;
        return true;
    }
    *error = ErrorBrokenPipe;
    return false;
}

void closePipe(int pipe)
{
    if (pipe != InvalidPipe)
        ::close(pipe);
}

} // namespace Platform
