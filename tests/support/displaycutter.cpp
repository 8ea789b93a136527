/*
 * Stands between X clients and a real X display. It listens on a free display number, opens a
 * connection to the real display for each client, and copies bytes both ways on one background
 * thread. RequestReader splits each client's stream into whole messages. The first request after
 * set-up that carries getImageOpcode ends that connection and sets the shared cut flag instead of
 * reaching the server. The destructor wakes the thread through a pipe and joins it.
 */
#include "tests/support/displaycutter.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr unsigned char getImageOpcode = 73;

sockaddr_un abstractAddress(int display, socklen_t *length)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = "/tmp/.X11-unix/X" + QByteArray::number(display);
    // sun_path[0] stays zero, which puts the name in Linux's abstract namespace rather than the
    // file system. The length counts exactly that zero and the name, since abstract names are not
    // terminated.
    std::memcpy(address.sun_path + 1, name.constData(), std::size_t(name.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

int connectToDisplay(int display)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(display, &length);
    // On a failed connect the socket is closed and -1 is returned, so callers test just one value.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A write of zero or less ends with false. A partial write advances and retries.
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Splits the client's byte stream into the set-up message and the requests after it.
class RequestReader
{
public:
    // Bytes from the client that may go on to the server; false once a grab is among them.
    bool take(const char *data, std::size_t size, std::vector<char> &passOn)
    {
        // Bytes are collected until a whole message is there, since one read may end partway
        // through a message.
        m_buffer.insert(m_buffer.end(), data, data + size);
        for (;;) {
            std::size_t length = 0;
            if (!complete(&length))
                return true;
            // Only requests after set-up are checked. Complete requests taken earlier from the
            // same read are already in passOn and still reach the server, while the matching
            // request stays buffered and is never sent.
            if (m_setUpDone && static_cast<unsigned char>(m_buffer[0]) == getImageOpcode)
                return false;
            passOn.insert(passOn.end(), m_buffer.begin(), m_buffer.begin() + long(length));
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(length));
            m_setUpDone = true;
        }
    }

private:
    unsigned value16(std::size_t at) const
    {
        const auto low = static_cast<unsigned char>(m_buffer[at]);
        const auto high = static_cast<unsigned char>(m_buffer[at + 1]);
        // The client's byte order, set by its first byte, decides how the pair is combined: bytes
        // 0x10 0x00 read as 16 little-endian and 4096 big-endian.
        return m_littleEndian ? low | high << 8 : high | low << 8;
    }

    unsigned value32(std::size_t at) const
    {
        const unsigned first = value16(at);
        const unsigned second = value16(at + 2);
        return m_littleEndian ? first | second << 16 : second | first << 16;
    }

    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    static std::size_t padded(unsigned size) { return (size + 3) & ~3u; }

    bool complete(std::size_t *length)
    {
        if (!m_setUpDone) {
            if (m_buffer.size() < 12)
                return false;
            // In the X set-up message the first byte gives the byte order, and the 16-bit fields
            // at 6 and 8 are the authorisation name and data lengths, each padded to 4 bytes after
            // the 12-byte header. For lengths 18 and 16 the total is 12 + 20 + 16 = 48 bytes.
            m_littleEndian = m_buffer[0] == 'l';
            *length = 12 + padded(value16(6)) + padded(value16(8));
        } else {
            if (m_buffer.size() < 4)
                return false;
            // The length field counts 4-byte units, header included: 3 units means 12 bytes.
            const unsigned units = value16(2);
            // The big-requests form needs 8 bytes before its 32-bit length at offset 4 can be
            // read.
            if (units == 0 && m_buffer.size() < 8)
                return false;
            // A length of zero means the big-requests form: the real length follows.
            *length = std::size_t(units == 0 ? value32(4) : units) * 4;
        }
        return m_buffer.size() >= *length;
    }

    std::vector<char> m_buffer;
    bool m_setUpDone = false;
    bool m_littleEndian = true;
};

// One client's connection and the one to the real display made for it.
struct Forwarding
{
    // Both are -1 once closed, and serve drops a forwarding whose client is -1.
    int client = -1;
    int server = -1;
    RequestReader requests;

    void close()
    {
        for (int *fd : { &client, &server }) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
};

bool acceptClient(int listener, int realDisplay, std::vector<Forwarding> &forwardings)
{
    Forwarding forwarding;
    forwarding.client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (forwarding.client < 0)
        return false;
    forwarding.server = connectToDisplay(realDisplay);
    // A client is not kept without a server connection; its socket is closed at once.
    if (forwarding.server < 0) {
        forwarding.close();
        return false;
    }
    forwardings.push_back(std::move(forwarding));
    return true;
}

// Passes on what either end sent; false once the connection is to end, with cut set when a grab
// ended it.
bool forward(Forwarding &forwarding, bool fromClient, bool fromServer, std::atomic<bool> &cut)
{
    char buffer[65536];
    // The client side goes first, so its complete requests reach the server before any reply is
    // read back.
    if (fromClient) {
        const ssize_t got = ::read(forwarding.client, buffer, sizeof(buffer));
        std::vector<char> passOn;
        if (got <= 0)
            return false;
        const bool goesOn = forwarding.requests.take(buffer, std::size_t(got), passOn);
        // passOn may be empty when only part of a request arrived; writeAll then writes nothing
        // and succeeds.
        if (!writeAll(forwarding.server, passOn.data(), passOn.size()))
            return false;
        if (!goesOn) {
            // cut is set only when a grab ended the connection, not on an ordinary disconnect.
            cut.store(true);
            return false;
        }
    }
    if (fromServer) {
        const ssize_t got = ::read(forwarding.server, buffer, sizeof(buffer));
        return got > 0 && writeAll(forwarding.client, buffer, std::size_t(got));
    }
    return true;
}

} // namespace

DisplayCutter::DisplayCutter(const QString &realDisplay)
{
    // Drops the leading character: ":5" gives 5.
    m_realDisplay = realDisplay.mid(1).toInt();
    // A number that no server has taken: binding its name fails while one holds it.
    for (int display = 700; display < 1000 && m_listener < 0; ++display) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = abstractAddress(display, &length);
        // The first number whose abstract name can be bound becomes this display. Sockets for
        // numbers already taken are closed.
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(fd, 4) == 0) {
            m_listener = fd;
            m_display = QLatin1Char(':') + QString::number(display);
        } else {
            ::close(fd);
        }
    }
    // Without a listener or a wake pipe no thread starts, so the destructor has nothing to join.
    if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    // The thread uses this, so the object must outlive it; the destructor's join ensures that.
    m_thread = std::thread([this] { serve(); });
}

DisplayCutter::~DisplayCutter()
{
    if (m_thread.joinable()) {
        // One byte on the wake pipe makes poll return with fds[1] set, which ends serve's loop.
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "x", 1);
        m_thread.join();
    }
    for (const int fd : { m_listener, m_wake[0], m_wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Every client at once, as a real server serves them: a client may open a second connection while
// its first one stays open.
void DisplayCutter::serve()
{
    std::vector<Forwarding> forwardings;
    for (;;) {
        // The poll list is rebuilt each round because forwardings change. Entries 0 and 1 are the
        // listener and the wake pipe, and forwarding i has its client at 2+2i and its server at
        // 3+2i.
        std::vector<pollfd> fds { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        for (const Forwarding &forwarding : forwardings) {
            fds.push_back({ forwarding.client, POLLIN, 0 });
            fds.push_back({ forwarding.server, POLLIN, 0 });
        }
        // Any event on the wake pipe, hang-up included, ends serving.
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 || fds[1].revents)
            break;
        for (std::size_t i = 0; i < forwardings.size(); ++i) {
            // Hang-up or error events also count, so the read sees end of stream or fails, and the
            // forwarding is closed.
            if (!forward(forwardings[i], fds[2 + 2 * i].revents != 0, fds[3 + 2 * i].revents != 0, m_cut))
                forwardings[i].close();
        }
        // Closed forwardings are removed only after the loop, so the indices into fds stay aligned
        // while it runs.
        forwardings.erase(std::remove_if(forwardings.begin(), forwardings.end(),
                                         [](const Forwarding &forwarding) { return forwarding.client < 0; }),
                          forwardings.end());
        // A new client is accepted last, so it joins the poll list in the next round.
        if (fds[0].revents)
            acceptClient(m_listener, m_realDisplay, forwardings);
    }
    for (Forwarding &forwarding : forwardings)
        forwarding.close();
}
