/*
 * Tests the platform calls that tell which local user runs the server behind a bus address, for
 * Unix socket paths, abstract socket names, and TCP host, family and port. Each case starts real
 * listeners, either as the test's own user or through a wrapper that drops privileges, asks the
 * platform, and compares a text form of the answer ('found <uid>', 'not found', 'cannot tell') or
 * the list of listener uids with the row. Rows expect 0 for unwrapped listeners and 65534 for
 * wrapped ones, so they expect to run as root. A replacement send, switched by s_unreadFamily,
 * lets one case make the kernel's socket table of one family fail.
 */
#include "framework/platform/busserver.h"

#include "tests/support/childcase.h"
#include "tests/support/hostilemember.h"
#include "tests/support/socketlistener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The family whose socket table cannot be asked for, or none.
int s_unreadFamily = AF_UNSPEC;

// True only for a SOCK_DIAG_BY_FAMILY request whose body names the family; the length check runs
// first, so a short buffer is neither read as a header nor refused.
bool asksTableOf(const void *buffer, size_t length, int family)
{
    const auto *header = static_cast<const nlmsghdr *>(buffer);
    if (length < NLMSG_LENGTH(sizeof(inet_diag_req_v2)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        return false;
    return static_cast<const inet_diag_req_v2 *>(NLMSG_DATA(header))->sdiag_family == family;
}

} // namespace

// A table that the kernel will not give for one family cannot be had at will: this definition takes
// the C library's place in the test program and refuses that one request.
extern "C" ssize_t send(int fd, const void *buffer, size_t length, int flags)
{
    // AF_UNSPEC, the state outside tableOfOneFamilyUnread, refuses nothing. A refused request
    // fails as a send would, with -1 and ENOBUFS; every other call goes straight to the sendto
    // system call with no address, which is what send amounts to, since the library's own send is
    // replaced.
    if (s_unreadFamily != AF_UNSPEC && asksTableOf(buffer, length, s_unreadFamily)) {
        errno = ENOBUFS;
        return -1;
    }
    return ::syscall(SYS_sendto, fd, buffer, length, flags, nullptr, 0);
}

// Who runs the server behind a bus address, against real sockets of root and of nobody.
class TestBusServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void unixSocket_data();
    void unixSocket();
    void squatterWithFullBacklog();
    void linkOnTheWay_data();
    void linkOnTheWay();
    void abstractSocket_data();
    void abstractSocket();
    void tcpListeners_data();
    void tcpListeners();
    void ipv6OnlyListenerTakesNoIpv4();
    void tableOfOneFamilyUnread_data();
    void tableOfOneFamilyUnread();

private:
    // Shared by every case: initTestCase fills it with 'real', a directory open to every user;
    // 'linked', a symlink to it; and 'plain', an empty file.
    QTemporaryDir m_dir;
};

namespace {

// Empty means the listener runs as this process's user; for nobody, it runs under the wrapper that
// dropPrivileges gives.
QStringList wrapperFor(bool nobody) { return nobody ? TestSupport::dropPrivileges() : QStringList(); }

// With no default in the switch, CannotTell and any unlisted value both reach the final return;
// Found prints the user as it comes, a uid such as 0 in these rows.
QString resultText(const Platform::BusServerOwner &owner)
{
    switch (owner.result) {
    case Platform::BusServerOwner::Found:
        return QStringLiteral("found ") + QString::fromStdString(owner.user);
    case Platform::BusServerOwner::NotFound:
        return QStringLiteral("not found");
    case Platform::BusServerOwner::CannotTell:
        break;
    }
    return QStringLiteral("cannot tell");
}

// A fresh UUID per call, so the abstract names of separate runs do not meet.
QString uniqueName() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// An IPv4 address of one of this machine's interfaces other than loopback, or empty.
QString interfaceAddress()
{
    struct ifaddrs *interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return QString();
    QString found;
    for (const ifaddrs *entry = interfaces; entry && found.isEmpty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr;
        char text[INET_ADDRSTRLEN] = {};
        if ((ntohl(address.s_addr) >> 24) != 127 && ::inet_ntop(AF_INET, &address, text, sizeof(text)))
            found = QString::fromLatin1(text);
    }
    ::freeifaddrs(interfaces);
    return found;
}

QStringList usersOf(const Platform::TcpListeners &found)
{
    // Uids as text, in the order tcpListeners gives them, to compare with the rows' lists.
    QStringList users;
    for (const Platform::UserIdentity &user : found.users)
        users.append(QString::fromStdString(user));
    return users;
}

} // namespace

void TestBusServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Nobody's listeners make their sockets here.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7777)));
    // 'real' is opened to every user like its parent, since nobody's sockets go there too;
    // 'linked' points at it, so a socket can be asked for through a linked directory.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("real")));
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("real")), QFile::Permissions(0x7777)));
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("real")), m_dir.filePath(QStringLiteral("linked"))));
    // Created empty and closed when plain leaves scope; it serves the 'a regular file' row.
    QFile plain(m_dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
}

void TestBusServer::unixSocket_data()
{
    QTest::addColumn<QString>("socket");
    QTest::addColumn<bool>("nobody");
    // asked is the path given to the platform, relative to m_dir; a leading '@' means asking by
    // that relative path with m_dir as the current directory.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected");

    QTest::newRow("root's socket") << "real/root" << false << "real/root"
                                   << "found 0";
    QTest::newRow("nobody's socket") << "real/nobody" << true << "real/nobody"
                                     << "found 65534";
    QTest::newRow("relative path") << "real/relative" << true << "@real/relative"
                                   << "found 65534";
    // A socket reached through a symlink, whether the link names the socket or a directory on the
    // way, reports not found although a listener is there.
    QTest::newRow("link to the socket") << "real/target" << false << "socketlink"
                                        << "not found";
    QTest::newRow("socket under a linked directory") << "real/under" << false << "linked/under"
                                                     << "not found";
    // Rows without a socket start no listener; the path then names nothing, a regular file or a
    // directory.
    QTest::newRow("nobody listening") << QString() << false << "real/none"
                                      << "not found";
    QTest::newRow("a regular file") << QString() << false << "plain"
                                    << "not found";
    QTest::newRow("a directory") << QString() << false << "real"
                                 << "not found";
}

void TestBusServer::unixSocket()
{
    QFETCH(QString, socket);
    QFETCH(bool, nobody);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    std::unique_ptr<SocketListener> listener;
    if (!socket.isEmpty()) {
        listener = std::make_unique<SocketListener>(SocketListener::UnixPath, m_dir.filePath(socket),
                                                    wrapperFor(nobody));
        QVERIFY(listener->isListening());
    }
    // socketlink is remade for each row, pointing at real/target, where only the link row listens;
    // removing it first lets the link call succeed on later rows.
    QFile::remove(m_dir.filePath(QStringLiteral("socketlink")));
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("real/target")),
                        m_dir.filePath(QStringLiteral("socketlink"))));

    std::string path = m_dir.filePath(asked).toStdString();
    if (asked.startsWith(QLatin1Char('@'))) {
        // The current directory stays m_dir for later rows, which ask by absolute paths and are
        // not affected.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        path = asked.mid(1).toStdString();
    }
    QCOMPARE(resultText(Platform::unixSocketServer(path)), expected);
}

// A socket that accepts nobody would hold a blocking connect for good.
void TestBusServer::squatterWithFullBacklog()
{
    QProcess squatter;
    const QString path = m_dir.filePath(QStringLiteral("real/squatter"));
    QVERIFY(TestSupport::startSquatter(squatter, path, TestSupport::dropPrivileges()));
    // A socket sits at the path, yet the answer must be not found, and the call must return for
    // the comparison to run at all.
    QCOMPARE(resultText(Platform::unixSocketServer(path.toStdString())), QStringLiteral("not found"));
}

void TestBusServer::linkOnTheWay_data()
{
    // Owner given to the var/run link: 0 for root, 65534 as the nobody uid of the other rows.
    QTest::addColumn<int>("linkOwner");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the administrator's link") << 0 << "found 0";
    QTest::newRow("another user's link") << 65534 << "not found";
}

// A link on the way to the socket, in a directory only the administrator may change (as /var/run
// leads to /run): followed where the administrator made it, as the resolver follows one.
void TestBusServer::linkOnTheWay()
{
    QFETCH(int, linkOwner);
    QFETCH(QString, expected);
    if (::geteuid() != 0)
        QSKIP("a link of another user needs the administrator");
    QTemporaryDir closed;
    QVERIFY(closed.isValid());
    // run/user holds the socket and var/run is the relative link ../run, so var/run/user/bus
    // resolves to run/user/bus.
    QVERIFY(QDir(closed.path()).mkpath(QStringLiteral("run/user")));
    QVERIFY(QDir(closed.path()).mkpath(QStringLiteral("var")));
    const QByteArray link = QFile::encodeName(closed.filePath(QStringLiteral("var/run")));
    QVERIFY(::symlink("../run", link.constData()) == 0);
    // lchown changes the link itself, not its target; giving the link to another user needs root,
    // hence the skip.
    QVERIFY(::lchown(link.constData(), uid_t(linkOwner), gid_t(linkOwner)) == 0);
    const SocketListener listener(SocketListener::UnixPath, closed.filePath(QStringLiteral("run/user/bus")),
                                  {});
    QVERIFY(listener.isListening());

    const Platform::BusServerOwner owner
        = Platform::unixSocketServer(closed.filePath(QStringLiteral("var/run/user/bus")).toStdString());
    QCOMPARE(resultText(owner), expected);
}

void TestBusServer::abstractSocket_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("nobody");
    QTest::addColumn<QString>("expected");

    QTest::newRow("root's") << true << false << "found 0";
    QTest::newRow("nobody's") << true << true << "found 65534";
    QTest::newRow("nobody listening") << false << false << "not found";
}

void TestBusServer::abstractSocket()
{
    QFETCH(bool, listening);
    QFETCH(bool, nobody);
    QFETCH(QString, expected);
    // The name looks like a path but lives only in the abstract namespace; the UUID keeps it apart
    // from other runs.
    const QString name = QStringLiteral("/tmp/vx-test-") + uniqueName();
    std::unique_ptr<SocketListener> listener;
    if (listening) {
        listener = std::make_unique<SocketListener>(SocketListener::Abstract, name, wrapperFor(nobody));
        QVERIFY(listener->isListening());
    }
    QCOMPARE(resultText(Platform::abstractSocketServer(name.toStdString())), expected);
    // The name's bytes count, not a NUL-terminated prefix of it.
    QCOMPARE(resultText(Platform::abstractSocketServer(name.left(name.size() - 1).toStdString())),
             QStringLiteral("not found"));
}

void TestBusServer::tcpListeners_data()
{
    QTest::addColumn<QString>("bound");
    QTest::addColumn<bool>("nobody");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("loopback");
    // loopback is whether tcpListeners takes the host as this machine; users lists the expected
    // listener uids in order, empty when none may be counted; family goes as text and is empty in
    // some rows.
    QTest::addColumn<QStringList>("users");

    const QStringList nobody { QStringLiteral("65534") };
    QTest::newRow("nobody on 127.0.0.1") << "127.0.0.1" << true << "127.0.0.1"
                                         << "ipv4" << true << nobody;
    QTest::newRow("root on 127.0.0.1") << "127.0.0.1" << false << "127.0.0.1"
                                       << "ipv4" << true << QStringList { QStringLiteral("0") };
    QTest::newRow("nobody on every IPv4 address, asked as localhost") << "0.0.0.0" << true << "localhost"
                                                                      << "ipv4" << true << nobody;
    QTest::newRow("nobody on every IPv6 address takes IPv4") << "::" << true << "127.0.0.1"
                                                             << "ipv4" << true << nobody;
    QTest::newRow("nobody on ::1") << "::1" << true << "::1"
                                   << "ipv6" << true << nobody;
    QTest::newRow("another loopback address") << "127.0.0.2" << true << "127.0.0.1"
                                              << "ipv4" << true << QStringList();
    QTest::newRow("nobody listening") << QString() << false << "127.0.0.1"
                                      << "" << true << QStringList();
    QTest::newRow("remote host") << QString() << false << "192.0.2.1"
                                 << "ipv4" << false << QStringList();
    QTest::newRow("unknown host") << QString() << false << "no-such-host.invalid"
                                  << "" << false << QStringList();
    // However the host is written, a connection that lands on this machine reaches these listeners.
    QTest::newRow("nobody on 127.0.0.1, asked as 0.0.0.0") << "127.0.0.1" << true << "0.0.0.0"
                                                           << "ipv4" << true << nobody;
    QTest::newRow("nobody on 127.0.0.1, asked as 0") << "127.0.0.1" << true << "0"
                                                     << "ipv4" << true << nobody;
    QTest::newRow("nobody on 127.0.0.1, asked as the IPv4-mapped unspecified address")
        << "127.0.0.1" << true << "::ffff:0.0.0.0"
        << "ipv6" << true << nobody;
    QTest::newRow("nobody on ::1, asked as ::") << "::1" << true << "::"
                                                << "" << true << nobody;
    // Added only when the machine has a non-loopback IPv4 address; such an address still counts as
    // loopback.
    const QString local = interfaceAddress();
    if (!local.isEmpty()) {
        QTest::newRow("nobody on an interface's address")
            << local << true << local << "ipv4" << true << nobody;
        QTest::newRow("nobody on every address, asked as an interface's address")
            << "0.0.0.0" << true << local << "ipv4" << true << nobody;
    }
}

void TestBusServer::tcpListeners()
{
    QFETCH(QString, bound);
    QFETCH(bool, nobody);
    QFETCH(QString, host);
    QFETCH(QString, family);
    QFETCH(bool, loopback);
    QFETCH(QStringList, users);
    std::unique_ptr<SocketListener> listener;
    quint16 port = 0;
    if (!bound.isEmpty()) {
        listener = std::make_unique<SocketListener>(SocketListener::Tcp, bound, wrapperFor(nobody));
        QVERIFY(listener->isListening());
        port = listener->port();
    } else {
        // A port that was free a moment ago; nothing listens on it now.
        SocketListener probe(SocketListener::Tcp, QStringLiteral("127.0.0.1"));
        QVERIFY(probe.isListening());
        port = probe.port();
    }
    const Platform::TcpListeners found
        = Platform::tcpListeners(host.toStdString(), family.toStdString(), port);
    QCOMPARE(found.loopback, loopback);
    QCOMPARE(usersOf(found), users);
}

// An IPv6-only socket on every address takes no IPv4 connection, so it holds no say over one: only
// the IPv4 listener of the same port does.
void TestBusServer::ipv6OnlyListenerTakesNoIpv4()
{
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    // The IPv6-only socket shares the IPv4 listener's port, and the checks expect root alone for
    // the IPv4 question and 65534 alone for ::1.
    SocketListener ipv4(SocketListener::Tcp, QStringLiteral("127.0.0.1"));
    QVERIFY(ipv4.isListening());
    SocketListener ipv6Only(SocketListener::TcpV6Only, QStringLiteral("::"), TestSupport::hostileMember(),
                            ipv4.port());
    QVERIFY(ipv6Only.isListening());
    QCOMPARE(usersOf(Platform::tcpListeners("127.0.0.1", "ipv4", ipv4.port())), QStringList { "0" });
    QCOMPARE(usersOf(Platform::tcpListeners("::1", "ipv6", ipv4.port())), QStringList { "65534" });
}

void TestBusServer::tableOfOneFamilyUnread_data()
{
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QStringList>("users");
    // With both tables read, the listener is found with this process's uid, since it runs
    // unwrapped; with either table refused, no users are listed, whichever family the listener
    // uses, while loopback stays true.
    QTest::newRow("both read") << int(AF_UNSPEC) << "127.0.0.1"
                               << QStringList { QString::number(::getuid()) };
    QTest::newRow("IPv6 unread, listener on IPv4") << int(AF_INET6) << "127.0.0.1" << QStringList();
    QTest::newRow("IPv4 unread, listener on IPv6") << int(AF_INET) << "::" << QStringList();
}

// Half a table is no table: a listener of the other family could be the one a connection reaches.
void TestBusServer::tableOfOneFamilyUnread()
{
    QFETCH(int, unread);
    QFETCH(QString, bound);
    QFETCH(QStringList, users);
    SocketListener listener(SocketListener::Tcp, bound);
    QVERIFY(listener.isListening());
    // Set only around the one call and reset before any check, so no later send is refused,
    // including those from a failing check.
    s_unreadFamily = unread;
    const Platform::TcpListeners found = Platform::tcpListeners("127.0.0.1", "ipv4", listener.port());
    s_unreadFamily = AF_UNSPEC;
    QVERIFY(found.loopback);
    QCOMPARE(usersOf(found), users);
}

QTEST_GUILESS_MAIN(TestBusServer)
#include "tst_busserver.moc"
