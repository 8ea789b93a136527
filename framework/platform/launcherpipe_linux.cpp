#include "framework/platform/launcherpipe.h"

#include "framework/platform/descriptor_linux_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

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
// link, nor a second name of another socket) that this user or the administrator made counts,
// and it is held open so that the connect reaches that very socket.
Descriptor openTrustedSocketNode(const std::string &path)
{
    Descriptor node(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!node.isOpen() || ::fstat(node.fd(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_nlink != 1
        || (info.st_uid != ::getuid() && info.st_uid != 0))
        return Descriptor();
    return node;
}

// Connects through the node's /proc entry. A listener that accepts nobody (full backlog) holds
// the connect for at most connectTimeout.
Descriptor connectToNode(const Descriptor &node)
{
    const std::string nodePath = descriptorPath(node.fd());
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, nodePath.c_str(), nodePath.size() + 1);
    Descriptor pipe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    struct timeval timeout = connectTimeout;
    const struct timeval none = {};
    if (!pipe.isOpen() || ::setsockopt(pipe.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0
        || ::connect(pipe.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::setsockopt(pipe.fd(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none)) != 0)
        return Descriptor();
    return pipe;
}

// What a read left of a message longer than its buffer, handed out by the next reads as a
// message-mode pipe does; a sequenced-packet socket itself would drop it. Locked only around
// the map, never across a blocking read.
struct MessageRests
{
    std::mutex mutex;
    std::map<int, std::string> byPipe;
};

// Never destroyed: the listener thread is detached and may still read while the process exits.
MessageRests &messageRests()
{
    static MessageRests *rests = new MessageRests;
    return *rests;
}

// Hands out the next part of message; false with ErrorMoreData while more of it remains.
bool handOut(std::string &message, char *buffer, std::size_t size, std::size_t *bytesRead,
             std::uint32_t *error)
{
    *bytesRead = std::min(size, message.size());
    std::memcpy(buffer, message.data(), *bytesRead);
    message.erase(0, *bytesRead);
    *error = message.empty() ? ErrorSuccess : ErrorMoreData;
    return message.empty();
}

bool takeRest(int pipe, std::string &rest)
{
    MessageRests &rests = messageRests();
    std::lock_guard<std::mutex> lock(rests.mutex);
    const auto pending = rests.byPipe.find(pipe);
    if (pending == rests.byPipe.end())
        return false;
    rest = std::move(pending->second);
    rests.byPipe.erase(pending);
    return true;
}

void keepRest(int pipe, std::string rest)
{
    if (rest.empty())
        return;
    MessageRests &rests = messageRests();
    std::lock_guard<std::mutex> lock(rests.mutex);
    rests.byPipe[pipe] = std::move(rest);
}

ssize_t receive(int pipe, void *buffer, std::size_t size, int flags)
{
    ssize_t got = -1;
    do {
        got = ::recv(pipe, buffer, size, flags);
    } while (got < 0 && errno == EINTR);
    return got;
}

// The next whole message; false when the pipe broke. An empty message cannot be told from the
// launcher's end of the pipe.
bool receiveMessage(int pipe, std::string &message)
{
    // The peek tells the message's whole length without taking it.
    const ssize_t length = receive(pipe, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (length <= 0)
        return false;
    message.assign(static_cast<std::size_t>(length), '\0');
    const ssize_t got = receive(pipe, message.data(), message.size(), 0);
    if (got <= 0)
        return false;
    message.resize(static_cast<std::size_t>(got));
    return true;
}

} // namespace

int openPipeForReading(const std::string &pipeName)
{
    const std::string path = socketPath(pipeName);
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return InvalidPipe;
    const Descriptor node = openTrustedSocketNode(path);
    if (!node.isOpen())
        return InvalidPipe;
    Descriptor pipe = connectToNode(node);
    if (!pipe.isOpen() || !peerIsTrusted(pipe.fd()))
        return InvalidPipe;
    return pipe.release();
}

bool readPipe(int pipe, char *buffer, std::size_t size, std::size_t *bytesRead, std::uint32_t *error)
{
    std::string message;
    if (!takeRest(pipe, message) && !receiveMessage(pipe, message)) {
        *bytesRead = 0;
        *error = ErrorBrokenPipe;
        return false;
    }
    const bool whole = handOut(message, buffer, size, bytesRead, error);
    keepRest(pipe, std::move(message));
    return whole;
}

void closePipe(int pipe)
{
    if (pipe == InvalidPipe)
        return;
    {
        MessageRests &rests = messageRests();
        std::lock_guard<std::mutex> lock(rests.mutex);
        rests.byPipe.erase(pipe);
    }
    ::close(pipe);
}

} // namespace Platform
