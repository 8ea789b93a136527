/*
 * Acts as the launcher at the server end of a SOCK_SEQPACKET Unix socket. A test calls listen,
 * then waitForTool to accept the tool's connection, then send and waitUntilRead. It ends with
 * closePipe and waitForToolClosed, which checks that the tool hung up. Calls that need the
 * connection return false when none was accepted. The destructor half-closes the connection and
 * removes the socket file.
 */
#include "tests/support/launcherstandin.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstring>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool waitReadable(int fd, int timeoutMs)
{
    struct pollfd entry = { fd, POLLIN, 0 };
    // Gives false on a timeout or poll error. End of stream also makes the descriptor readable.
    return ::poll(&entry, 1, timeoutMs) == 1;
}

} // namespace

LauncherStandIn::~LauncherStandIn()
{
    closePipe();
    if (m_server >= 0) {
        ::close(m_server);
        ::unlink(m_path.toLocal8Bit().constData());
    }
}

QString LauncherStandIn::pipePath(const QString &runtimeDir, qint64 pid)
{
    return runtimeDir + QStringLiteral("/vxLauncher_") + QString::number(pid);
}

bool LauncherStandIn::listen(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    struct sockaddr_un address = {};
    // sun_path also needs room for the terminating zero, so a path that fills it entirely is
    // refused.
    if (native.size() >= static_cast<int>(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), native.size() + 1);
    m_server = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    m_path = path;
    // A backlog of 1 is used, since a single tool is expected.
    return m_server >= 0 && ::bind(m_server, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::listen(m_server, 1) == 0;
}

bool LauncherStandIn::waitForTool(int timeoutMs)
{
    if (m_server < 0 || !waitReadable(m_server, timeoutMs))
        return false;
    m_client = ::accept4(m_server, nullptr, nullptr, SOCK_CLOEXEC);
    return m_client >= 0;
}

bool LauncherStandIn::send(const QByteArray &bytes)
{
    // Only a send that takes every byte counts. MSG_NOSIGNAL makes a closed peer give an error
    // instead of raising SIGPIPE.
    return m_client >= 0 && ::send(m_client, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
}

bool LauncherStandIn::waitUntilRead(int timeoutMs)
{
    // Bytes stay charged to the sender until the reader has taken them.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        int pending = 0;
        // SIOCOUTQ reports the bytes still queued on this side; it is polled every 5 ms until it
        // reaches zero or time runs out.
        if (::ioctl(m_client, SIOCOUTQ, &pending) != 0)
            return false;
        if (pending == 0)
            return true;
        QThread::msleep(5);
    }
    return false;
}

void LauncherStandIn::closePipe()
{
    // Only the write side is shut, so the tool reads end of stream while this side can still see
    // the tool close.
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_WR);
}

bool LauncherStandIn::waitForToolClosed(int timeoutMs)
{
    if (m_client < 0 || !waitReadable(m_client, timeoutMs))
        return false;
    char byte = 0;
    // A zero return from recv means the tool closed its end; receiving a byte instead gives false.
    return ::recv(m_client, &byte, 1, 0) == 0;
}
