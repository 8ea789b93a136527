/*
 * Starts a Python listener in a child process and waits for its ready line, which carries the
 * bound TCP port or 0. The child listens but never accepts and sleeps 120 seconds. The destructor
 * stops it.
 */
#include "tests/support/socketlistener.h"

#include "tests/support/helperprocess.h"

namespace {

// For IPv6 TCP, IPV6_V6ONLY is 1 only for tcp6only, so other IPv6 listeners also take IPv4. An
// abstract name gets a leading zero byte. With port 0 the kernel picks a port, which getsockname
// reports.
const char script[] = R"(import socket,sys,time
kind,where,port=sys.argv[1],sys.argv[2],int(sys.argv[3])
if kind.startswith('tcp'):
    family=socket.AF_INET6 if ':' in where else socket.AF_INET
    s=socket.socket(family)
    if family==socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,1 if kind=='tcp6only' else 0)
    s.bind((where,port))
else:
    s=socket.socket(socket.AF_UNIX)
    s.bind(('\0'+where) if kind=='abstract' else where)
s.listen(5)
print('ready',s.getsockname()[1] if kind.startswith('tcp') else 0,flush=True)
time.sleep(120)
)";

const char *kindName(SocketListener::Kind kind)
{
    switch (kind) {
    case SocketListener::Tcp:
        return "tcp";
    case SocketListener::TcpV6Only:
        return "tcp6only";
    case SocketListener::Abstract:
        return "abstract";
    case SocketListener::UnixPath:
        break;
    }
    // UnixPath breaks out to here, and so does any value outside the enum.
    return "unix";
}

} // namespace

SocketListener::SocketListener(Kind kind, const QString &where, const QStringList &wrapper, quint16 port)
{
    QStringList command = wrapper;
    command << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c") << QLatin1String(script)
            << QLatin1String(kindName(kind)) << where << QString::number(port);
    TestSupport::endWithParent(m_process);
    m_process.start(command.takeFirst(), command);
    if (!m_process.waitForStarted())
        return;
    // Waits until a whole line has arrived, since the ready line may come in pieces. Ten seconds
    // without new output give up, leaving isListening false.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return;
    }
    const QList<QByteArray> ready = m_process.readLine().trimmed().split(' ');
    // For example, "ready 41234" gives port 41234, and a Unix listener's "ready 0" gives 0.
    m_listening = ready.size() == 2 && ready.at(0) == "ready";
    m_port = m_listening ? quint16(ready.at(1).toUInt()) : 0;
}

SocketListener::~SocketListener() { TestSupport::stopProcess(m_process); }
