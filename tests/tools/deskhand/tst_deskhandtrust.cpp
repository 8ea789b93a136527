// Who Deskhand serves and which bus it joins: a real vxDeskhand run by the administrator, on a bus
// that every local user may reach and on buses that other users run.
#include "tests/support/childcase.h"
#include "tests/support/filecontent.h"
#include "tests/support/testbus.h"
#include "tests/support/testsession.h"
#include "tests/support/testtcpbus.h"
#include "tests/support/toolprocess.h"
#include "tests/tools/deskhand/commandobject.h"
#include "tests/tools/deskhand/windowownerprocess.h"
#include "tests/tools/deskhand/x11probe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

// The well-known name that Deskhand claims; waitForService() polls for it, and call() sends each
// gdbus request to it.
const QString serviceName = QStringLiteral("com.quillmoor.tools.vxDeskhand");
// The interface of /Cmd. call() joins it to the method name with a dot, e.g.
// "com.quillmoor.tools.vxDeskhand.Cmd.requestShell".
const QString cmdInterface = QStringLiteral("com.quillmoor.tools.vxDeskhand.Cmd");

// Polls every 20 ms, for up to 15 s, until the name is owned and commandObjectServed() agrees. It
// returns false on timeout, when the tool has exited, or when the connection has no bus interface.
bool waitForService(const QString &address, const ToolProcess &tool)
{
    // The address is part of the connection name because connectToBus returns an existing
    // connection of the same name. Waits on different buses therefore never share a connection.
    const QString name = QStringLiteral("peer ") + address;
    bool registered = false;
    {
        // Held only inside the block, so no copy of the connection is left alive when
        // disconnectFromBus() releases the name below.
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        QDeadlineTimer deadline(15000);
        while (!registered && bus.interface() && !deadline.hasExpired() && tool.isRunning()) {
            registered = bus.interface()->isServiceRegistered(serviceName) && commandObjectServed(bus);
            if (!registered)
                QTest::qWait(20);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return registered;
}

// A setpriv prefix that sets the real and effective uid and gid to the given number and drops
// supplementary groups. With "1" it plays a third user, who is neither the administrator nor uid
// 65534.
QStringList asUser(const char *uid)
{
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=") + QLatin1String(uid),
             QStringLiteral("--regid=") + QLatin1String(uid), QStringLiteral("--clear-groups") };
}

// Stops a process for as long as the object lives.
class StoppedProcess
{
public:
    // SIGSTOP is sent on construction and SIGCONT on destruction. Copying is deleted, so the
    // process is continued exactly once.
    explicit StoppedProcess(qint64 pid)
        : m_pid(pid)
    {
        ::kill(pid_t(m_pid), SIGSTOP);
    }
    ~StoppedProcess() { ::kill(pid_t(m_pid), SIGCONT); }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

private:
    qint64 m_pid;
};

// The TCP bus address with its host written otherwise.
QString withHost(const QString &address, const QString &host)
{
    const QString port = QRegularExpression(QStringLiteral("port=(\\d+)")).match(address).captured(1);
    return QStringLiteral("tcp:host=%1,port=%2").arg(host, port);
}

} // namespace

// One Deskhand, started in initTestCase() on the bus open to everyone, serves most slots.
// servesRootAndItsOwnUser() and joinsOnlyTrustedBus() start their own.
class TestDeskhandTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void refusedToOtherUsers_data();
    void refusedToOtherUsers();
    void refusedShellStartsNothing();
    void refusedMoveMovesNothing();
    void goneCallerRefused();
    void servesRootAndItsOwnUser();
    void joinsOnlyTrustedBus_data();
    void joinsOnlyTrustedBus();

private:
    // Calls a /Cmd method with gdbus, run through wrapper (dropPrivileges() for another user), on the
    // bus open to everyone unless another address is given.
    TestSession::Result call(const QStringList &wrapper, const QString &method, const QStringList &arguments,
                             const QString &address = QString());
    QStringList startRecords() const;

    // A Display session: it supplies DISPLAY and the environment that call() runs gdbus in.
    std::unique_ptr<TestSession> m_session;
    std::unique_ptr<TestBus> m_openBus;
    // Lives across all slots, so refusals and starts accumulate. Slots compare counts relative to
    // "before" rather than absolute values.
    std::unique_ptr<ToolProcess> m_deskhand;
    QTemporaryDir m_scripts;
    QString m_record;
};

void TestDeskhandTrust::initTestCase()
{
    m_session = std::make_unique<TestSession>(TestSession::Display);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
    // Exported so that X clients made by this test process use the session's display.
    qputenv("DISPLAY", m_session->display().toLatin1());
    m_openBus = std::make_unique<TestBus>(TestBus::Everyone);
    QVERIFY2(m_openBus->isValid(), qPrintable(m_openBus->errorString()));

    // Recording stand-ins for the shell and the file browser, found first on Deskhand's PATH.
    QVERIFY(m_scripts.isValid());
    m_record = m_scripts.filePath(QStringLiteral("record"));
    for (const QString &name : { QStringLiteral("x-terminal-emulator"), QStringLiteral("xdg-open") }) {
        QFile script(m_scripts.filePath(name));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each start appends the script's base name and its shell pid, for example "xdg-open
        // 1234". Using ">>" keeps earlier lines, so one line means one start.
        script.write("#!/bin/sh\necho \"$(basename \"$0\") $$\" >> '" + m_record.toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    m_deskhand = std::make_unique<ToolProcess>(*m_session, QStringLiteral(VX_DESKHAND_EXE), QStringList());
    // Deskhand joins the open bus. Logging to stdout is enabled so that waitForOutput() can see
    // its "Refused" lines.
    m_deskhand->setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_openBus->address());
    m_deskhand->setEnvironmentValue(QStringLiteral("VX_LOG_ENABLE_STDOUT"), QStringLiteral("1"));
    m_deskhand->setEnvironmentValue(QStringLiteral("PATH"),
                                    m_scripts.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QVERIFY(m_deskhand->start());
    // Waits until /Cmd is served, so the first slot's calls cannot race the registration.
    QVERIFY(waitForService(m_openBus->address(), *m_deskhand));
}

void TestDeskhandTrust::cleanupTestCase() { m_deskhand.reset(); }

// Prepends the wrapper; takeFirst() then picks the program. With an empty wrapper, gdbus itself
// runs as this test's user.
TestSession::Result TestDeskhandTrust::call(const QStringList &wrapper, const QString &method,
                                            const QStringList &arguments, const QString &address)
{
    QStringList command = wrapper;
    command << QStringLiteral("gdbus") << QStringLiteral("call") << QStringLiteral("--address")
            << (address.isEmpty() ? m_openBus->address() : address) << QStringLiteral("--dest") << serviceName
            << QStringLiteral("--object-path") << QStringLiteral("/Cmd") << QStringLiteral("--method")
            << cmdInterface + QLatin1Char('.') + method << arguments;
    const QString program = command.takeFirst();
    return TestSupport::runProgram(program, command, m_session->environment());
}

QStringList TestDeskhandTrust::startRecords() const
{
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestDeskhandTrust::refusedToOtherUsers_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("starts");

    QTest::newRow("requestShell") << QStringLiteral("requestShell") << QStringList() << true;
    QTest::newRow("requestFileBrowser") << QStringLiteral("requestFileBrowser") << QStringList() << true;
    QTest::newRow("setMainWindowPosition")
        << QStringLiteral("setMainWindowPosition")
        << QStringList { "1", "true", "false", "10", "10", "100", "100" } << false;
    QTest::newRow("makeMainWindowTopmost")
        << QStringLiteral("makeMainWindowTopmost") << QStringList { "1" } << false;
    QTest::newRow("placeMainWindowOnForeground")
        << QStringLiteral("placeMainWindowOnForeground") << QStringList { "1" } << false;
    QTest::newRow("restoreMainWindow") << QStringLiteral("restoreMainWindow") << QStringList { "1" } << false;
}

// A caller dropped to uid 65534 must get AccessDenied and a logged refusal. The administrator's
// identical call on the same bus must then succeed.
void TestDeskhandTrust::refusedToOtherUsers()
{
    QFETCH(QString, method);
    QFETCH(QStringList, arguments);
    QFETCH(bool, starts);
    const qsizetype before = startRecords().size();
    // Ends in a newline, so the whole log line has to match, not a prefix such as "uid 655340".
    const QByteArray warning = "dbuscmdproxy: Refused " + method.toLatin1() + " from uid 65534\n";

    const TestSession::Result refused = call(TestSupport::dropPrivileges(), method, arguments);
    QVERIFY(refused.finished);
    QVERIFY(refused.exitCode != 0);
    QVERIFY2(refused.standardError.contains("org.freedesktop.DBus.Error.AccessDenied"),
             refused.standardError.constData());
    QVERIFY2(m_deskhand->waitForOutput(warning), m_deskhand->standardOutput().constData());

    // The administrator is served on the same bus.
    const TestSession::Result served = call({}, method, arguments);
    QCOMPARE(served.exitCode, 0);
    // This alone cannot see a refused start arriving late; refusedShellStartsNothing() waits for
    // that.
    if (starts)
        QTRY_COMPARE_WITH_TIMEOUT(startRecords().size(), before + 1, 10000);
}

void TestDeskhandTrust::refusedShellStartsNothing()
{
    const qsizetype before = startRecords().size();
    const TestSession::Result refused
        = call(TestSupport::dropPrivileges(), QStringLiteral("requestShell"), {});
    QVERIFY(refused.finished);
    QVERIFY(refused.exitCode != 0);

    QCOMPARE(call({}, QStringLiteral("requestShell"), {}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(startRecords().size(), before + 1, 10000);
    // A shell of the refused call would have started before the administrator's.
    QTest::qWait(500);
    // After the 500 ms settle, a shell started by the refused call would make the count before +
    // 2.
    QCOMPARE(startRecords().size(), before + 1);
}

void TestDeskhandTrust::refusedMoveMovesNothing()
{
    // One visible window, which is managed before its geometry is sampled, so the later comparison
    // is not disturbed by the window manager placing it.
    WindowOwnerProcess owner({ "visible" });
    QVERIFY(owner.isReady(1));
    QVERIFY(owner.waitUntilManaged());
    X11Probe probe;
    const QRect before = probe.outerGeometry(owner.window(0));
    const QString pid = QString::number(owner.pid());

    const TestSession::Result refused
        = call(TestSupport::dropPrivileges(), QStringLiteral("setMainWindowPosition"),
               { pid, QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("300"),
                 QStringLiteral("200"), QStringLiteral("320"), QStringLiteral("240") });
    QVERIFY(refused.exitCode != 0);
    // Once a later request has shown, the X server has handled everything before it.
    QCOMPARE(call({}, QStringLiteral("makeMainWindowTopmost"), { pid }).exitCode, 0);
    QTRY_VERIFY(probe.hasNetWmState(owner.window(0), QStringLiteral("_NET_WM_STATE_ABOVE")));
    // The geometry is unchanged after later requests have been handled, so the refused move did
    // nothing.
    QCOMPARE(probe.outerGeometry(owner.window(0)), before);
}

// A caller that asked for no reply and left before Deskhand could ask the bus for its user: while
// Deskhand waits on the stopped X server in an earlier request, the caller is gone from the bus.
void TestDeskhandTrust::goneCallerRefused()
{
    const qsizetype before = startRecords().size();
    // The blocking call goes on its own connection, so the "gone" connection's departure is
    // independent of it.
    QDBusConnection bus = QDBusConnection::connectToBus(m_openBus->address(), QStringLiteral("blocking"));
    QVERIFY(bus.isConnected());
    // Freezes the X server. Deskhand's handling of the busy request then hangs until
    // display.reset() continues it.
    auto display = std::make_unique<StoppedProcess>(m_session->displayServerPid());
    QDBusMessage busy = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/Cmd"), cmdInterface,
                                                       QStringLiteral("placeMainWindowOnForeground"));
    busy.setArguments({ 424242 });
    // The 60 s timeout lets the call outlast the stopped X server instead of failing early.
    QDBusPendingCall blocked = bus.asyncCall(busy, 60000);
    // This log line shows Deskhand is inside the busy request, so the next request can only wait
    // in its queue.
    QVERIFY(m_deskhand->waitForOutput("Setting main window on foreground for pid 424242"));
    QString caller;
    {
        QDBusConnection gone = QDBusConnection::connectToBus(m_openBus->address(), QStringLiteral("gone"));
        // The unique name is recorded so the test can see when the bus has dropped it.
        caller = gone.baseService();
        // send() expects no reply, so the connection can leave with the request still pending.
        QVERIFY(gone.send(QDBusMessage::createMethodCall(serviceName, QStringLiteral("/Cmd"), cmdInterface,
                                                         QStringLiteral("requestShell"))));
        // The bus answers in order: once it has answered this, it has passed the request on.
        QVERIFY(gone.interface()->call(QStringLiteral("GetId")).type() == QDBusMessage::ReplyMessage);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("gone"));
    // Only once the bus has forgotten the caller does the X server resume. Deskhand then reaches
    // requestShell with no user to look up.
    QTRY_VERIFY(!bus.interface()->isServiceRegistered(caller).value());
    display.reset();
    blocked.waitForFinished();
    QVERIFY2(
        m_deskhand->waitForOutput("dbuscmdproxy: Refused requestShell from a caller whose uid is unknown"),
        m_deskhand->standardOutput().right(1000).constData());
    QDBusConnection::disconnectFromBus(QStringLiteral("blocking"));

    // Afterwards exactly one shell starts, the administrator's; the refused request added none.
    QCOMPARE(call({}, QStringLiteral("requestShell"), {}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(startRecords().size(), before + 1, 10000);
    QTest::qWait(500);
    QCOMPARE(startRecords().size(), before + 1);
}

// Deskhand run by nobody serves nobody and the administrator on a bus of the administrator's, and no
// third user.
void TestDeskhandTrust::servesRootAndItsOwnUser()
{
    if (::geteuid() != 0)
        QSKIP("running Deskhand as another user needs the administrator");
    QTemporaryDir scripts;
    QVERIFY(scripts.isValid());
    // Qt's flags for read, write and execute for everyone, so Deskhand running as uid 65534 can
    // append to the record file here.
    QVERIFY(QFile::setPermissions(scripts.path(), QFile::Permissions(0x7777)));
    const QString record = scripts.filePath(QStringLiteral("record"));
    QFile script(scripts.filePath(QStringLiteral("x-terminal-emulator")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Each start records the uid the shell ran under.
    script.write("#!/bin/sh\nid -u >> '" + record.toUtf8() + "'\n");
    script.close();
    // Owner read, write and execute, and read and execute for group and others, so uid 65534 can
    // run the script.
    QVERIFY(script.setPermissions(QFile::Permissions(0x7755)));

    // Owned by the administrator, who runs this test; Deskhand itself runs through
    // dropPrivileges() as uid 65534.
    const TestBus rootBus(TestBus::Everyone);
    QVERIFY2(rootBus.isValid(), qPrintable(rootBus.errorString()));
    QStringList command = TestSupport::dropPrivileges();
    ToolProcess deskhand(*m_session, command.takeFirst(), command << QStringLiteral(VX_DESKHAND_EXE));
    deskhand.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), rootBus.address());
    deskhand.setEnvironmentValue(QStringLiteral("VX_LOG_ENABLE_STDOUT"), QStringLiteral("1"));
    deskhand.setEnvironmentValue(QStringLiteral("PATH"),
                                 scripts.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QVERIFY(deskhand.start());
    QVERIFY(waitForService(rootBus.address(), deskhand));

    // The administrator and Deskhand's own user are both served on this bus.
    QCOMPARE(call({}, QStringLiteral("requestShell"), {}, rootBus.address()).exitCode, 0);
    QCOMPARE(
        call(TestSupport::dropPrivileges(), QStringLiteral("requestShell"), {}, rootBus.address()).exitCode,
        0);
    // uid 1, which is neither of them, must be refused and logged by its uid.
    const TestSession::Result third
        = call(asUser("1"), QStringLiteral("requestShell"), {}, rootBus.address());
    QVERIFY2(third.standardError.contains("org.freedesktop.DBus.Error.AccessDenied"),
             third.standardError.constData());
    QVERIFY(deskhand.waitForOutput("dbuscmdproxy: Refused requestShell from uid 1\n"));
    // Both served shells ran as Deskhand's own user.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileContent(record), QByteArray("65534\n65534\n"), 10000);
}

void TestDeskhandTrust::joinsOnlyTrustedBus_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("runByNobody");
    // How Deskhand's address names the TCP bus's host (escaped as an address value); empty: as the
    // daemon gives it.
    QTest::addColumn<QString>("host");

    QTest::newRow("TCP, anonymous, run by nobody") << true << true << QString();
    QTest::newRow("TCP, anonymous, run by root") << true << false << QString();
    QTest::newRow("Unix socket open to everyone, run by nobody") << false << true << QString();
    QTest::newRow("Unix socket open to everyone, run by root") << false << false << QString();
    // Each of these lands on the daemon's loopback address.
    QTest::newRow("TCP as 0.0.0.0, run by nobody") << true << true << "0.0.0.0";
    QTest::newRow("TCP as 0, run by nobody") << true << true << "0";
    // "%3a%3a" is "::" escaped as an address value. A '%' in host also makes the daemon listen on
    // "::1" (see joinsOnlyTrustedBus()).
    QTest::newRow("TCP on ::1 as ::, run by nobody") << true << true << "%3a%3a";
    QTest::newRow("TCP as 0.0.0.0, run by root") << true << false << "0.0.0.0";
}

// The bus daemon runs through the wrapper, so with runByNobody it belongs to uid 65534 while
// Deskhand runs as the administrator. Such a bus must be refused with exit code 1; an
// administrator's bus must be joined and served.
void TestDeskhandTrust::joinsOnlyTrustedBus()
{
    QFETCH(bool, tcp);
    QFETCH(bool, runByNobody);
    QFETCH(QString, host);
    const QStringList wrapper = runByNobody ? TestSupport::dropPrivileges() : QStringList();
    std::unique_ptr<TestTcpBus> tcpBus;
    std::unique_ptr<TestBus> unixBus;
    if (tcp)
        tcpBus = std::make_unique<TestTcpBus>(wrapper,
                                              host.contains(QLatin1Char('%')) ? QStringLiteral("%3a%3a1")
                                                                              : QStringLiteral("127.0.0.1"));
    else
        unixBus = std::make_unique<TestBus>(TestBus::Everyone, wrapper);
    // An empty address means the daemon did not start, and its error string explains why.
    const QString address = tcp ? tcpBus->address() : unixBus->address();
    QVERIFY2(!address.isEmpty(), qPrintable(tcp ? tcpBus->errorString() : unixBus->errorString()));
    // Only Deskhand sees the rewritten host. The test itself keeps using the daemon's own address.
    const QString toolAddress = host.isEmpty() ? address : withHost(address, host);

    // A fresh session per row, so Deskhand's exit in one row leaves the next row unaffected.
    TestSession session;
    ToolProcess deskhand(session, QStringLiteral(VX_DESKHAND_EXE), QStringList());
    deskhand.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), toolAddress);
    deskhand.setEnvironmentValue(QStringLiteral("VX_LOG_ENABLE_STDOUT"), QStringLiteral("1"));
    deskhand.setEnvironmentValue(QStringLiteral("PATH"),
                                 m_scripts.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QVERIFY(deskhand.start());
    if (!runByNobody) {
        // Polled on the daemon's address; the name is only owned if Deskhand joined through
        // toolAddress.
        QVERIFY(waitForService(address, deskhand));
        // Served as before: by the caller's user on a Unix socket; on a TCP bus, which cannot tell
        // the caller's user, by the bus's own authentication.
        const qsizetype before = startRecords().size();
        const TestSession::Result served = call({}, QStringLiteral("requestShell"), {}, address);
        QVERIFY2(served.exitCode == 0, served.standardError.constData());
        QTRY_COMPARE_WITH_TIMEOUT(startRecords().size(), before + 1, 10000);
        // SIGTERM must give exit code 0, unlike the refused rows below, which end on their own
        // with 1.
        deskhand.signal(SIGTERM);
        QVERIFY(deskhand.waitForFinished());
        QCOMPARE(deskhand.exitCode(), 0);
        return;
    }
    // No signal is sent here: Deskhand must end on its own after refusing the bus.
    QVERIFY(deskhand.waitForFinished());
    QCOMPARE(deskhand.exitCode(), 1);
    const QByteArray log = deskhand.log();
    QVERIFY2(log.contains("dbusutils: Could not connect to the dbus daemon.\n"), log.constData());
    // The refused address is logged exactly as Deskhand was given it, in quotes, rewritten host
    // included.
    QVERIFY2(log.contains("dbusutils: DBUS_SESSION_BUS_ADDRESS= \"" + toolAddress.toUtf8() + "\"\n"),
             log.constData());
    QVERIFY2(log.contains("Exiting vxDeskhand"), log.constData());
}

QTEST_GUILESS_MAIN(TestDeskhandTrust)
#include "tst_deskhandtrust.moc"
