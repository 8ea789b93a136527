/*
 * Tests BusServerCheck::trustedAddresses and BusServerCheck::CheckedBus against real listeners
 * over Unix paths, abstract names and TCP. Some listeners are started with no wrapper (called
 * root's here), some under TestSupport::dropPrivileges (nobody's), and one under uid 65533.
 * initTestCase opens every listener once and keeps it alive in m_listeners for the whole run, so
 * each data row refers to sockets and ports that are already listening. trustedAddresses returns
 * the entries of an address that it keeps. CheckedBus::address gives the endpoint to connect to,
 * which for a Unix path is a /proc/self/fd node. One slot runs this executable as a child under
 * dropped privileges, chosen in main, to see the check from a non-root user.
 */
#include "framework/dbus/busservercheck.h"

#include "tests/support/childcase.h"
#include "tests/support/socketlistener.h"
#include "tests/support/testbus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <vector>

// Which entries of a bus address a tool may connect to, against real listeners of root, of nobody
// and of a third user.
class TestBusServerCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void trustedAddresses_data();
    void trustedAddresses();
    void ownUserTrusted_data();
    void ownUserTrusted();
    void joinedEndpoints_data();
    void joinedEndpoints();
    void joinedSocketNotName();

private:
    QString unixListener(const QString &name, const QStringList &wrapper);
    QString abstractListener(const QStringList &wrapper);
    quint16 tcpListener(const QStringList &wrapper, const QString &address = QStringLiteral("127.0.0.1"));

    QTemporaryDir m_dir;
    // Owns every listener started in initTestCase, keeping each one listening until the test
    // object is destroyed.
    std::vector<std::unique_ptr<SocketListener>> m_listeners;
    QString m_rootSocket, m_nobodySocket, m_otherSocket, m_spacedSocket;
    // Root's, for the endpoint rows: a listener that accepts nobody takes a few probes only.
    QString m_joinedSocket;
    QString m_rootAbstract, m_nobodyAbstract;
    quint16 m_rootPort = 0, m_nobodyPort = 0, m_nobodyPort6 = 0, m_freePort = 0;
};

namespace {

// Wrapper prefix for SocketListener: runs the listener under setpriv with uid and gid both set to
// the given number and no supplementary groups.
QStringList asUser(const char *uid)
{
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=") + QLatin1String(uid),
             QStringLiteral("--regid=") + QLatin1String(uid), QStringLiteral("--clear-groups") };
}

QString tcp(quint16 port, const QString &host = QStringLiteral("127.0.0.1"))
{
    return QStringLiteral("tcp:host=%1,port=%2,family=ipv4").arg(host).arg(port);
}

// The id of the bus behind address, asked over a connection of its own.
QString busId(const QString &address, const QString &connectionName)
{
    // The connection name keeps this connection apart from others. Disconnecting right after the
    // call means a later call with the same name opens a new connection instead of reusing this
    // one.
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
    const QDBusReply<QString> id = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QDBusConnection::disconnectFromBus(connectionName);
    // An empty string covers any failure, whether in connecting or in the call.
    return id.isValid() ? id.value() : QString();
}

} // namespace

// Returns an empty string when the listener is not listening or the socket file's permissions
// cannot be set, so initTestCase can verify each listener.
QString TestBusServerCheck::unixListener(const QString &name, const QStringList &wrapper)
{
    const QString path = m_dir.filePath(name);
    m_listeners.push_back(std::make_unique<SocketListener>(SocketListener::UnixPath, path, wrapper));
    // Any user may connect, as to a bus daemon's socket.
    if (!m_listeners.back()->isListening() || !QFile::setPermissions(path, QFile::Permissions(0x7777)))
        return QString();
    return path;
}

QString TestBusServerCheck::abstractListener(const QStringList &wrapper)
{
    // The UUID keeps names from separate runs from clashing.
    const QString name
        = QStringLiteral("/tmp/vx-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_listeners.push_back(std::make_unique<SocketListener>(SocketListener::Abstract, name, wrapper));
    return m_listeners.back()->isListening() ? name : QString();
}

// initTestCase treats a port of 0 as failure.
quint16 TestBusServerCheck::tcpListener(const QStringList &wrapper, const QString &address)
{
    m_listeners.push_back(std::make_unique<SocketListener>(SocketListener::Tcp, address, wrapper));
    return m_listeners.back()->port();
}

void TestBusServerCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Every user's listeners make their sockets here.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7777)));
    // Gives a socket path with a space in it, which an address has to carry as %20.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("a b")));
    // The same wrapper serves every nobody listener below.
    const QStringList nobody = TestSupport::dropPrivileges();
    m_rootSocket = unixListener(QStringLiteral("root"), {});
    m_nobodySocket = unixListener(QStringLiteral("nobody"), nobody);
    // A third user, for the rows where a user other than the child's own must be rejected.
    m_otherSocket = unixListener(QStringLiteral("other"), asUser("65533"));
    m_spacedSocket = unixListener(QStringLiteral("a b/root"), {});
    m_joinedSocket = unixListener(QStringLiteral("joined"), {});
    m_rootAbstract = abstractListener({});
    m_nobodyAbstract = abstractListener(nobody);
    m_rootPort = tcpListener({});
    m_nobodyPort = tcpListener(nobody);
    m_nobodyPort6 = tcpListener(nobody, QStringLiteral("::1"));
    for (const QString &listening : { m_rootSocket, m_nobodySocket, m_otherSocket, m_spacedSocket,
                                      m_joinedSocket, m_rootAbstract, m_nobodyAbstract })
        QVERIFY(!listening.isEmpty());
    QVERIFY(m_rootPort && m_nobodyPort && m_nobodyPort6);
    {
        // A listener opened and closed at once leaves a loopback port that nothing listens on, for
        // the row that expects such a port to be dropped.
        SocketListener gone(SocketListener::Tcp, QStringLiteral("127.0.0.1"));
        m_freePort = gone.port();
    }
    QVERIFY(m_freePort);
}

void TestBusServerCheck::trustedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("runtimeDir");
    QTest::addColumn<QString>("expected");

    // Each row pairs an address with what trustedAddresses should return: the entry unchanged when
    // kept, empty when dropped.
    const QString root = QStringLiteral("unix:path=") + m_rootSocket;
    const QString nobody = QStringLiteral("unix:path=") + m_nobodySocket;
    QTest::newRow("root's Unix socket") << root << QString() << root;
    // Extra keys such as guid stay in the returned entry.
    QTest::newRow("root's, with a guid") << root + ",guid=0123" << QString() << root + ",guid=0123";
    QTest::newRow("nobody's Unix socket") << nobody << QString() << QString();
    const QString spaced = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("a%20b/root"));
    // The path is given escaped, and the row expects it back exactly as written.
    QTest::newRow("escaped path") << spaced << QString() << spaced;
    // unix:runtime=yes names no path. The row supplies runtimeDir, where trustedAddresses() starts
    // nobody's listener at bus.
    QTest::newRow("nobody's in the runtime directory")
        << "unix:runtime=yes" << m_dir.path() + "/nobodyrun" << QString();
    const QString rootAbstract = QStringLiteral("unix:abstract=") + m_rootAbstract;
    QTest::newRow("root's abstract socket") << rootAbstract << QString() << rootAbstract;
    QTest::newRow("nobody's abstract socket")
        << "unix:abstract=" + m_nobodyAbstract << QString() << QString();
    QTest::newRow("root's TCP port") << tcp(m_rootPort) << QString() << tcp(m_rootPort);
    QTest::newRow("nobody's TCP port") << tcp(m_nobodyPort) << QString() << QString();
    // Leaving out the host, or using nonce-tcp, still leads to nobody's listener, and the entry is
    // dropped.
    QTest::newRow("nobody's TCP port, host left out")
        << QStringLiteral("tcp:port=%1").arg(m_nobodyPort) << QString() << QString();
    QTest::newRow("nobody's nonce-tcp port")
        << QStringLiteral("nonce-tcp:host=localhost,port=%1").arg(m_nobodyPort) << QString() << QString();
    // A port with no listener at all is dropped as well.
    QTest::newRow("loopback port nobody listens on") << tcp(m_freePort) << QString() << QString();
    // Hosts that land on this machine, however they are written.
    QTest::newRow("nobody's TCP port as 0.0.0.0") << tcp(m_nobodyPort, "0.0.0.0") << QString() << QString();
    QTest::newRow("nobody's TCP port as 0") << tcp(m_nobodyPort, "0") << QString() << QString();
    // %3a%3a is the escaped form of ::, which lands on nobody's listener on ::1.
    QTest::newRow("nobody's IPv6 port as ::")
        << QStringLiteral("tcp:host=%3a%3a,port=%1").arg(m_nobodyPort6) << QString() << QString();
    // Root's port is kept, and returned in the same form its host was given.
    QTest::newRow("root's TCP port as 0.0.0.0")
        << tcp(m_rootPort, "0.0.0.0") << QString() << tcp(m_rootPort, "0.0.0.0");
    // Entries whose server cannot be judged here.
    QTest::newRow("host that does not resolve")
        << "tcp:host=no-such-host.invalid,port=8245" << QString() << QString();
    // sunrpc is a service name rather than a port number.
    QTest::newRow("port given by a service name")
        << "tcp:host=127.0.0.1,port=sunrpc" << QString() << QString();
    // ipx is not a family the check accepts, so the entry is dropped.
    QTest::newRow("unknown family") << tcp(m_rootPort).replace("ipv4", "ipx") << QString() << QString();
    QTest::newRow("autolaunch") << "autolaunch:" << QString() << QString();
    // A host that is not this machine, and a transport other than unix, tcp and nonce-tcp, are
    // returned unchanged.
    QTest::newRow("remote host, used as given") << "tcp:host=192.0.2.1,port=8245,family=ipv4" << QString()
                                                << "tcp:host=192.0.2.1,port=8245,family=ipv4";
    QTest::newRow("another transport, used as given")
        << "unixexec:path=/bin/true" << QString() << "unixexec:path=/bin/true";
    // Entries are separated by ';'. Dropping the first leaves only root's entry in the result.
    QTest::newRow("nobody's, then root's") << nobody + ";" + root << QString() << root;
    // An empty address yields an empty result.
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestBusServerCheck::trustedAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, runtimeDir);
    QFETCH(QString, expected);
    // XDG_RUNTIME_DIR points at runtimeDir only for the one call and is unset before the
    // comparison, so it cannot carry into later rows even when the comparison fails.
    if (!runtimeDir.isEmpty()) {
        QVERIFY(QDir().mkpath(runtimeDir));
        QVERIFY(QFile::setPermissions(runtimeDir, QFile::Permissions(0x7777)));
        // bus is local to this branch, so its listener stops when the branch returns.
        SocketListener bus(SocketListener::UnixPath, runtimeDir + "/bus", TestSupport::dropPrivileges());
        QVERIFY(bus.isListening());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        const QString trusted = BusServerCheck::trustedAddresses(address);
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(trusted, expected);
        return;
    }
    QCOMPARE(BusServerCheck::trustedAddresses(address), expected);
}

// A tool run by nobody trusts its own user's server and root's, not a third user's.
void TestBusServerCheck::ownUserTrusted_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("kept");

    QTest::newRow("own user's Unix socket") << "unix:path=" + m_nobodySocket << true;
    QTest::newRow("root's Unix socket") << "unix:path=" + m_rootSocket << true;
    QTest::newRow("another user's Unix socket") << "unix:path=" + m_otherSocket << false;
    QTest::newRow("own user's TCP port") << tcp(m_nobodyPort) << true;
    QTest::newRow("root's TCP port") << tcp(m_rootPort) << true;
}

void TestBusServerCheck::ownUserTrusted()
{
    QFETCH(QString, address);
    QFETCH(bool, kept);
    // The child gets the address through the environment, runs under TestSupport::dropPrivileges,
    // and prints trustedAddresses' result with nothing added, so a kept row must print the address
    // exactly.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_TEST_ADDRESS"), address);
    const TestSession::Result child
        = TestSupport::runChildCase(QStringLiteral("check"), env, TestSupport::dropPrivileges());
    QVERIFY2(child.finished && child.exitCode == 0, child.standardError.constData());
    QCOMPARE(QString::fromUtf8(child.standardOutput), kept ? address : QString());
}

void TestBusServerCheck::joinedEndpoints_data()
{
    QTest::addColumn<QString>("address");
    // A pattern of what is joined; empty for nothing.
    QTest::addColumn<QString>("joined");
    // Expected values are anchored regular expressions. A checked Unix path comes back as a
    // /proc/self/fd node with any number, while the other rows escape their dots.
    const QString node = QStringLiteral("unix:path=/proc/self/fd/\\d+");
    const QString port = QString::number(m_rootPort);
    QTest::newRow("root's Unix socket, through the node checked") << "unix:path=" + m_joinedSocket << node;
    QTest::newRow("root's, with a guid")
        << "unix:path=" + m_joinedSocket + ",guid=0123" << node + ",guid=0123";
    QTest::newRow("escaped path") << "unix:path=" + QString(m_spacedSocket).replace(" ", "%20") << node;
    QTest::newRow("nobody's Unix socket") << "unix:path=" + m_nobodySocket << QString();
    const QString abstract = "unix:abstract=" + m_rootAbstract;
    // The abstract address is escaped whole, so only the unchanged address matches.
    QTest::newRow("root's abstract socket, as given") << abstract << QRegularExpression::escape(abstract);
    QTest::newRow("root's TCP port by name, as the address it resolved to")
        << "tcp:host=localhost,port=" + port << "tcp:host=127\\.0\\.0\\.1,port=" + port + ",family=ipv4";
    QTest::newRow("root's TCP port as 0.0.0.0, where it lands")
        << tcp(m_rootPort, "0.0.0.0") << "tcp:host=127\\.0\\.0\\.1,port=" + port + ",family=ipv4";
    QTest::newRow("nobody's TCP port") << tcp(m_nobodyPort) << QString();
    QTest::newRow("remote host") << "tcp:host=192.0.2.1,port=8245,family=ipv4"
                                 << "tcp:host=192\\.0\\.2\\.1,port=8245,family=ipv4";
    // The rejected first entry is left out, and the second becomes a /proc/self/fd node.
    QTest::newRow("nobody's, then root's")
        << "unix:path=" + m_nobodySocket + ";unix:path=" + m_joinedSocket << node;
}

// What the tool connects to: each endpoint as it was judged, never a name to be looked up again.
void TestBusServerCheck::joinedEndpoints()
{
    QFETCH(QString, address);
    QFETCH(QString, joined);
    const BusServerCheck::CheckedBus checked(address);
    // An empty pattern means every entry was rejected, so address() must be empty.
    if (joined.isEmpty()) {
        QCOMPARE(checked.address(), QString());
        return;
    }
    // anchoredPattern makes the match cover the whole string, so any extra text before or after
    // fails the row.
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(joined)).match(checked.address()).hasMatch(),
        qPrintable(checked.address()));
}

// The socket's name passes to another server after the check: the connection still reaches the
// server that was judged.
void TestBusServerCheck::joinedSocketNotName()
{
    // Two real buses report different ids, which show which server a connection reached.
    TestBus judged;
    TestBus other;
    QVERIFY2(judged.isValid() && other.isValid(), qPrintable(judged.errorString() + other.errorString()));
    const QString judgedId = busId(judged.address(), QStringLiteral("judged"));
    QVERIFY(!judgedId.isEmpty());
    QVERIFY(judgedId != busId(other.address(), QStringLiteral("other")));
    // The socket path is the address text between the first '=' and the next ','. For
    // unix:path=/tmp/s,guid=1 that gives /tmp/s.
    const QString socket = judged.address().section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0);
    const QString otherSocket = other.address().section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0);

    // The check runs before the swap. Afterwards the judged socket is moved away and the other
    // bus's socket takes over its name.
    const BusServerCheck::CheckedBus checked(judged.address());
    QVERIFY(QFile::rename(socket, socket + QStringLiteral(".away")));
    QVERIFY(QFile::rename(otherSocket, socket));
    // The id matching judgedId shows that checked.address() does not reach the server through the
    // renamed path.
    QCOMPARE(busId(checked.address(), QStringLiteral("checked")), judgedId);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The check child writes trustedAddresses' result with fwrite and no newline, so the parent's
    // comparison sees exactly the returned string.
    if (TestSupport::childCase() == QLatin1String("check")) {
        const QByteArray trusted
            = BusServerCheck::trustedAddresses(qEnvironmentVariable("VX_TEST_ADDRESS")).toUtf8();
        std::fwrite(trusted.constData(), 1, std::size_t(trusted.size()), stdout);
        return 0;
    }
    TestBusServerCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_busservercheck.moc"
