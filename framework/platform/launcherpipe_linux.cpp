#include "framework/platform/launcherpipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {

const char pipePrefix[] = "\\\\.\\pipe\\";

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

} // namespace

int openPipeForReading(const std::string &pipeName)
{
    const std::string path = socketPath(pipeName);
    struct sockaddr_un address = {};
    if (path.size() >= sizeof(address.sun_path))
        return InvalidPipe;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return InvalidPipe;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || !peerIsTrusted(fd)) {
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
        *error = ERROR_SUCCESS;
        return true;
    }
    *error = ERROR_BROKEN_PIPE;
    return false;
}

void closePipe(int pipe)
{
    if (pipe != InvalidPipe)
        ::close(pipe);
}

} // namespace Platform
