#include "tests/support/socketlistener.h"

#include "tests/support/helperprocess.h"

namespace {

const char script[] = R"(import socket,sys,time
kind,where=sys.argv[1],sys.argv[2]
if kind=='tcp':
    family=socket.AF_INET6 if ':' in where else socket.AF_INET
    s=socket.socket(family)
    if family==socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,0)
    s.bind((where,0))
else:
    s=socket.socket(socket.AF_UNIX)
    s.bind(('\0'+where) if kind=='abstract' else where)
s.listen(5)
print('ready',s.getsockname()[1] if kind=='tcp' else 0,flush=True)
time.sleep(120)
)";

const char *kindName(SocketListener::Kind kind)
{
    return kind == SocketListener::Tcp ? "tcp" : kind == SocketListener::Abstract ? "abstract" : "unix";
}

} // namespace

SocketListener::SocketListener(Kind kind, const QString &where, const QStringList &wrapper)
{
    QStringList command = wrapper;
    command << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c") << QLatin1String(script)
            << QLatin1String(kindName(kind)) << where;
    TestSupport::endWithParent(m_process);
    m_process.start(command.takeFirst(), command);
    if (!m_process.waitForStarted())
        return;
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return;
    }
    const QList<QByteArray> ready = m_process.readLine().trimmed().split(' ');
    m_listening = ready.size() == 2 && ready.at(0) == "ready";
    m_port = m_listening ? quint16(ready.at(1).toUInt()) : 0;
}

SocketListener::~SocketListener() { TestSupport::stopProcess(m_process); }
