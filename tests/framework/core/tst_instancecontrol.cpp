/*
 * Runs the tool with its -q switch against the session bus, a TCP bus and buses that other users
 * run, and checks when the registered instance is ended and when it is left alone. Each tool case
 * starts a server with --register serve and waits for its READY output. It then runs a second copy
 * with -q on the same bus address and checks three things: the quitter's exit code, the framework
 * lines it logged, and whether the server ended. The session that initTestCase creates is used by
 * every ToolProcess. The last two cases call WinSys::terminateProcess directly, once with pids
 * that must be refused and once with a live child.
 */
#include "framework/core/winsys.h"

#include "tests/support/childcase.h"
#include "tests/support/helperprocess.h"
#include "tests/support/testbus.h"
#include "tests/support/testsession.h"
#include "tests/support/testtcpbus.h"
#include "tests/support/toolprocess.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <memory>

#include <unistd.h>

// The quit switch's action: terminating the tool process that owns the service name.
class TestInstanceControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void noInstance();
    void runningInstance();
    void pidUnknownOverTcp();
    void busOfAnotherUserIgnored();
    void ownerJudged_data();
    void ownerJudged();

    void terminateProcess_data();
    void terminateProcess();
    void terminateChild();

private:
    // Created once with a bus in initTestCase and never reset, so every tool case depends on that
    // first setup having passed.
    std::unique_ptr<TestSession> m_session;
};

namespace {

// Path of the built tool, fixed at build time. The server and the quitter both run it, unless a
// case copies it under another file name.
const QString toolExe = QStringLiteral(VX_TEST_TOOL_EXE);

// Keeps only lines that begin with the misccommon or dbusutils category prefix, so the tool's own
// chatter does not affect comparisons. An empty log, or the empty piece after a final newline,
// contributes nothing.
QStringList framework(const QByteArray &log)
{
    QStringList lines;
    for (const QByteArray &line : log.split('\n')) {
        if (line.startsWith("misccommon: ") || line.startsWith("dbusutils: "))
            lines << QString::fromUtf8(line);
    }
    return lines;
}

} // namespace

void TestInstanceControl::initTestCase()
{
    m_session = std::make_unique<TestSession>(TestSession::Bus);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
}

// With no owner of the name on the bus, the quitter exits 0 and logs no framework line, so finding
// no instance is not treated as an error.
void TestInstanceControl::noInstance()
{
    ToolProcess quit(*m_session, toolExe, { QStringLiteral("-q") });
    QVERIFY(quit.start());
    QVERIFY(quit.waitForFinished());
    QCOMPARE(quit.exitCode(), 0);
    QCOMPARE(framework(quit.log()), QStringList());
}

void TestInstanceControl::runningInstance()
{
    ToolProcess running(*m_session, toolExe, { QStringLiteral("--register"), QStringLiteral("serve") });
    QVERIFY(running.start());
    // Waiting for READY makes sure the name is registered before the quitter looks it up. Without
    // this wait the quitter could find no owner and exit 0 while ending nothing.
    QVERIFY(running.waitForOutput("READY"));
    ToolProcess quit(*m_session, toolExe, { QStringLiteral("-q") });
    QVERIFY(quit.start());
    QVERIFY(quit.waitForFinished());
    QCOMPARE(quit.exitCode(), 0);
    QVERIFY(running.waitForFinished());
    QCOMPARE(running.exitCode(), 0);
    // Besides exit code 0, the server must have reached its own exiting message, which shows it
    // shut down rather than being cut off.
    QVERIFY(running.log().contains("Exiting vxTestTool"));
}

void TestInstanceControl::pidUnknownOverTcp()
{
    TestTcpBus tcpBus;
    QVERIFY2(tcpBus.isValid(), qPrintable(tcpBus.errorString()));
    ToolProcess running(*m_session, toolExe, { QStringLiteral("--register"), QStringLiteral("serve") });
    // Both processes get the TCP bus address. The quitter cannot learn the owner's pid over it, so
    // it logs the pid failure and exits 1, and the server is still up 200 ms later.
    running.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), tcpBus.address());
    QVERIFY(running.start());
    QVERIFY2(running.waitForOutput("READY"), running.log().constData());
    ToolProcess quit(*m_session, toolExe, { QStringLiteral("-q") });
    quit.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), tcpBus.address());
    QVERIFY(quit.start());
    QVERIFY(quit.waitForFinished());
    QCOMPARE(quit.exitCode(), 1);
    const QStringList lines = framework(quit.log());
    QVERIFY2(lines.contains(QStringLiteral("misccommon: Unable to get pid of running DBus service ' "
                                           "\"com.quillmoor.tools.vxTestTool\" '.")),
             qPrintable(lines.join('\n')));
    QVERIFY(running.keepsRunning(200));
}

// A bus that another user runs could name any process as the owner of the tool's name; the
// administrator's quit switch does not join it, so it finds no instance and terminates nothing.
void TestInstanceControl::busOfAnotherUserIgnored()
{
    // The bus is opened to every user and started through the dropPrivileges command prefix. The
    // server below is started with the same prefix, so both belong to a user other than the one
    // running the test.
    TestBus nobodysBus(TestBus::Everyone, TestSupport::dropPrivileges());
    QVERIFY2(nobodysBus.isValid(), qPrintable(nobodysBus.errorString()));
    QStringList command = TestSupport::dropPrivileges();
    command << toolExe << QStringLiteral("--register") << QStringLiteral("serve");
    // takeFirst splits the wrapped command: the prefix's first word becomes the program, and the
    // rest of the prefix, the tool path and its arguments become the arguments.
    ToolProcess running(*m_session, command.takeFirst(), command);
    running.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), nobodysBus.address());
    QVERIFY(running.start());
    QVERIFY2(running.waitForOutput("READY"), running.log().constData());

    ToolProcess quit(*m_session, toolExe, { QStringLiteral("-q") });
    quit.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), nobodysBus.address());
    QVERIFY(quit.start());
    QVERIFY(quit.waitForFinished());
    // This is the same outcome as noInstance: exit 0, no framework line, and the server untouched.
    QCOMPARE(quit.exitCode(), 0);
    QCOMPARE(framework(quit.log()), QStringList());
    QVERIFY(running.keepsRunning(500));
}

// Only the first two rows expect a stop. In those rows the bus user and the process user are the
// administrator and the program is the tool's own. Every other row changes one of these and must
// leave the server running.
void TestInstanceControl::ownerJudged_data()
{
    QTest::addColumn<QStringList>("owner");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("stopped");
    // The owner's program file name: the quitting tool's own, or another.
    QTest::addColumn<QString>("program");
    const QStringList tool { QStringLiteral("--register"), QStringLiteral("serve") };
    const QString own = QFileInfo(toolExe).fileName();
    QTest::newRow("the administrator's tool") << tool << false << true << own;
    QTest::newRow("the tool, connected as the administrator")
        << tool + QStringList { QStringLiteral("--connect-as"), QStringLiteral("0") } << false << true << own;
    QTest::newRow("another user's tool") << tool << true << false << own;
    QTest::newRow("the administrator's tool, connected as another user")
        << tool + QStringList { QStringLiteral("--connect-as"), QStringLiteral("65534") } << false << false
        << own;
    // With --become the server connects as the administrator and then changes its process user, so
    // the bus and the pid disagree about who owns the name.
    QTest::newRow("the administrator's connection, another user's process by now")
        << tool + QStringList { QStringLiteral("--become"), QStringLiteral("65534") } << false << false
        << own;
    QTest::newRow("the administrator's process, another program")
        << tool << false << false << QStringLiteral("vxOtherProgram");
}

// On a bus where every local user may own names, the quit switch ends the owner of the tool's name
// only when the bus names its user as the administrator (or the tool's own user) and the process
// behind the pid runs as that user alone and runs the tool's own program; else it ends as for a pid
// it cannot get, and nothing is terminated.
void TestInstanceControl::ownerJudged()
{
    QFETCH(QStringList, owner);
    QFETCH(bool, asNobody);
    QFETCH(bool, stopped);
    QFETCH(QString, program);
    // The rows run processes as other users, which only an effective uid of 0 can do; other runs
    // skip the case.
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    TestBus openBus(TestBus::Everyone);
    QVERIFY2(openBus.isValid(), qPrintable(openBus.errorString()));
    QStringList command = asNobody ? TestSupport::dropPrivileges() : QStringList();
    // Another user runs the built program itself: the session's folder is the administrator's alone.
    const QString ownerProgram
        = program == QFileInfo(toolExe).fileName() ? toolExe : m_session->programCopy(toolExe, program);
    QVERIFY(!ownerProgram.isEmpty());
    // The command is the optional privilege prefix, then the program, then the row's arguments.
    // takeFirst then removes the first of these to be the program to start.
    command << ownerProgram << owner;
    ToolProcess running(*m_session, command.takeFirst(), command);
    running.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), openBus.address());
    QVERIFY(running.start());
    QVERIFY2(running.waitForOutput("READY"), running.log().constData());

    ToolProcess quit(*m_session, toolExe, { QStringLiteral("-q") });
    quit.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), openBus.address());
    QVERIFY(quit.start());
    QVERIFY(quit.waitForFinished());
    const QStringList lines = framework(quit.log());
    if (stopped) {
        QCOMPARE(quit.exitCode(), 0);
        QCOMPARE(lines, QStringList());
        QVERIFY(running.waitForFinished());
        QVERIFY(running.log().contains("Exiting vxTestTool"));
        return;
    }
    // A refused owner is reported exactly like an unknown pid: exit code 1 and the single pid
    // message, and the server keeps running.
    QCOMPARE(quit.exitCode(), 1);
    QCOMPARE(lines,
             QStringList(QStringLiteral("misccommon: Unable to get pid of running DBus service ' "
                                        "\"com.quillmoor.tools.vxTestTool\" '.")));
    QVERIFY(running.keepsRunning(500));
}

// All three values must be refused. 0xFFFFFFFF read as a signed 32-bit value is -1, and 0x7FFFFFFF
// is the largest positive signed 32-bit value.
void TestInstanceControl::terminateProcess_data()
{
    QTest::addColumn<quint32>("pid");
    QTest::newRow("pid 0") << quint32(0);
    QTest::newRow("beyond any pid") << quint32(0xFFFFFFFFu);
    QTest::newRow("largest signed") << quint32(0x7FFFFFFFu);
}

void TestInstanceControl::terminateProcess()
{
    QFETCH(quint32, pid);
    QVERIFY(!WinSys::terminateProcess(pid));
}

void TestInstanceControl::terminateChild()
{
    QProcess child;
    // endWithParent is applied before start so the sleep child cannot outlive a failed test.
    TestSupport::endWithParent(child);
    child.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    QVERIFY(child.waitForStarted());
    QVERIFY(WinSys::terminateProcess(static_cast<quint32>(child.processId())));
    // Ten seconds is well under sleep's 60, so finishing in time means the terminate call worked.
    // CrashExit is how QProcess reports a child that was ended by a signal.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

QTEST_GUILESS_MAIN(TestInstanceControl)
#include "tst_instancecontrol.moc"
