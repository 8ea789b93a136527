#include "tests/support/launcherstandin.h"
#include "tests/support/testsession.h"
#include "tests/support/testtcpbus.h"
#include "tests/support/toolprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

#include <signal.h>

// The shipped tools arm their stop handling first thing, also for a run that only prints
// the usage, and their quit switch ends the running instance.
class TestToolShutdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listenerArmedForHelp_data();
    void listenerArmedForHelp();
    void quitSwitch_data();
    void quitSwitch();
    void lastLineAtExit_data();
    void lastLineAtExit();
};

namespace {

// Shared by the data and test functions; lastLineAtExit also compares program with deskhand to
// decide whether the tool must be stopped by signal.
const QString deskhand = QStringLiteral(VX_DESKHAND_EXE);
const QString startup = QStringLiteral(VX_STARTUP_EXE);

} // namespace

void TestToolShutdown::listenerArmedForHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("Deskhand") << QStringLiteral(VX_DESKHAND_EXE);
    QTest::newRow("Startup") << QStringLiteral(VX_STARTUP_EXE);
    QTest::newRow("Pictor") << QStringLiteral(VX_PICTOR_EXE);
}

void TestToolShutdown::listenerArmedForHelp()
{
    QFETCH(QString, program);
    // Each row gets its own session, so every run has its own runtime directory and pipe path.
    TestSession session;
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    // The shell waits at a gate and then becomes the tool under the same pid, so the
    // launcher stand-in can listen on the tool's pipe before the tool looks for it.
    ToolProcess tool(session, QStringLiteral("sh"),
                     { QStringLiteral("-c"), QStringLiteral("read gate; exec \"$0\" \"$@\""), program,
                       QStringLiteral("--help") });
    QVERIFY(tool.start());
    LauncherStandIn launcher;
    QVERIFY(launcher.listen(LauncherStandIn::pipePath(session.runtimeDir(), tool.pid())));
    // Opening the gate only after listen succeeded is what orders the two; an earlier write would
    // let the tool look for a pipe that may not exist yet.
    tool.writeLine("go");
    QVERIFY(launcher.waitForTool());
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(!tool.log().contains("Failed to open pipe"));
    QVERIFY(tool.standardOutput().contains("USAGE"));
}

void TestToolShutdown::quitSwitch_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("toolName");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<int>("exitCode");
    // An empty instance means no running instance is started at all.
    const QString none;
    const QString unixBus = QStringLiteral("unix");
    const QString tcpBus = QStringLiteral("tcp");
    QTest::newRow("Deskhand, no instance") << deskhand << QStringLiteral("vxDeskhand") << none << 0;
    QTest::newRow("Deskhand, running instance") << deskhand << QStringLiteral("vxDeskhand") << unixBus << 0;
    // Over TCP the bus cannot tell the running service's pid, so the quit run ends with 1 and the
    // instance is left running.
    QTest::newRow("Deskhand, pid unknown over TCP")
        << deskhand << QStringLiteral("vxDeskhand") << tcpBus << 1;
    QTest::newRow("Startup, no instance") << startup << QStringLiteral("vxStartup") << none << 0;
    QTest::newRow("Startup, running instance") << startup << QStringLiteral("vxStartup") << unixBus << 0;
    QTest::newRow("Startup, pid unknown over TCP") << startup << QStringLiteral("vxStartup") << tcpBus << 1;
}

// The running instance is played by the test tool under the tool's name, run from a copy that
// bears the tool's program name.
void TestToolShutdown::quitSwitch()
{
    QFETCH(QString, program);
    QFETCH(QString, toolName);
    QFETCH(QString, instance);
    QFETCH(int, exitCode);
    TestSession session(TestSession::Bus);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    std::unique_ptr<TestTcpBus> tcp;
    // A private TCP bus only for the tcp row; every other row uses the session's own bus address.
    if (instance == QLatin1String("tcp"))
        tcp = std::make_unique<TestTcpBus>();
    const QString address = tcp ? tcp->address() : session.busAddress();
    QVERIFY(!address.isEmpty());

    // The copy carries the real tool's file name; an empty path means the copy failed.
    const QString instanceProgram
        = session.programCopy(QStringLiteral(VX_TEST_TOOL_EXE), QFileInfo(program).fileName());
    QVERIFY(!instanceProgram.isEmpty());
    ToolProcess running(
        session, instanceProgram,
        { QStringLiteral("--name"), toolName, QStringLiteral("--register"), QStringLiteral("serve") });
    // The instance and the quit run use the same bus address, so -q finds the registered name.
    running.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    // In the no-instance row, running is configured but never started, and -q must still exit with
    // 0.
    if (!instance.isEmpty()) {
        QVERIFY(running.start());
        // Waiting for READY before starting -q lets the quit run meet a registered instance
        // instead of racing its start.
        QVERIFY2(running.waitForOutput("READY"), running.log().constData());
    }
    ToolProcess quit(session, program, { QStringLiteral("-q") });
    quit.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QVERIFY(quit.start());
    QVERIFY(quit.waitForFinished());
    QCOMPARE(quit.exitCode(), exitCode);
    if (instance == QLatin1String("unix")) {
        QVERIFY(running.waitForFinished());
        QCOMPARE(running.exitCode(), 0);
    } else if (instance == QLatin1String("tcp")) {
        QVERIFY(quit.log().contains("Unable to get pid of running DBus service ' \"com.quillmoor.tools."
                                    + toolName.toUtf8() + "\" '."));
        // The instance that could not be identified must still be alive afterwards.
        QVERIFY(running.keepsRunning(100));
    } else {
        // With nothing to stop, the quit run's log must not mention misccommon.
        QVERIFY(!quit.log().contains("misccommon"));
    }
}

namespace {

// Writable leaves the log location alone; DataRootIsAFile points VX_DATA_ROOT at a plain file;
// DayFileIsADirectory creates directories where the day files would go.
enum LogPlace { Writable, DataRootIsAFile, DayFileIsADirectory };

// The day files a run may write: today's, and tomorrow's for a run that crosses midnight.
QStringList dayFiles(const QString &logDir)
{
    const QDate today = QDate::currentDate();
    // logDir ends with a slash, so each entry is logDir followed by a name in yyyyMMdd.log form.
    return { logDir + today.toString(QStringLiteral("yyyyMMdd'.log'")),
             logDir + today.addDays(1).toString(QStringLiteral("yyyyMMdd'.log'")) };
}

// Returns an empty array when the file cannot be opened. trimmed drops the final line break so
// last() is the last text line, and an empty file still yields one empty element.
QByteArray lastLine(const QString &file)
{
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return QByteArray();
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    return lines.last();
}

// Polls a private connection named "peer" for up to 10000 ms, then drops that connection by its
// name; the result is false when the name never appeared.
bool waitForService(const TestSession &session, const QString &service)
{
    const QString connection = QStringLiteral("peer");
    QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), connection);
    const bool registered
        = QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(service).value(); }, 10000);
    QDBusConnection::disconnectFromBus(connection);
    return registered;
}

} // namespace

void TestToolShutdown::lastLineAtExit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("toolName");
    // Stored as an int, so the column needs no registered metatype for LogPlace.
    QTest::addColumn<int>("place");
    QTest::newRow("Startup, data root is a file")
        << startup << QStringLiteral("vxStartup") << int(DataRootIsAFile);
    QTest::newRow("Startup, day file is a directory")
        << startup << QStringLiteral("vxStartup") << int(DayFileIsADirectory);
    QTest::newRow("Startup, writable") << startup << QStringLiteral("vxStartup") << int(Writable);
    // Deskhand runs until stopped, so its rows end it with SIGTERM, while Startup ends on its own.
    QTest::newRow("Deskhand after SIGTERM, data root is a file")
        << deskhand << QStringLiteral("vxDeskhand") << int(DataRootIsAFile);
    QTest::newRow("Deskhand after SIGTERM, day file is a directory")
        << deskhand << QStringLiteral("vxDeskhand") << int(DayFileIsADirectory);
    QTest::newRow("Deskhand after SIGTERM, writable")
        << deskhand << QStringLiteral("vxDeskhand") << int(Writable);
}

// The last log line is written at exit, after the day's file could not be opened during the
// run: it tries again then, and the tool still ends with its normal code.
void TestToolShutdown::lastLineAtExit()
{
    QFETCH(QString, program);
    QFETCH(QString, toolName);
    QFETCH(int, place);
    TestSession session(TestSession::BusAndDisplay);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    QDir(session.dataRoot()).mkpath(QStringLiteral("db"));
    // Ends with a slash so dayFiles can append the file names directly.
    const QString logDir = session.dataRoot() + QStringLiteral("/logs/") + toolName + QLatin1Char('/');
    ToolProcess tool(session, program, {});
    tool.setEnvironmentValue(QStringLiteral("VX_LOG_ENABLE_FILE"), QStringLiteral("1"));
    if (place == DataRootIsAFile) {
        const QString file = session.dataRoot() + QStringLiteral("/file");
        // Opening for writing creates an empty file; the temporary QFile closes it at the end of
        // the statement.
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        tool.setEnvironmentValue(QStringLiteral("VX_DATA_ROOT"), file);
    } else if (place == DayFileIsADirectory) {
        // Both today's and tomorrow's names become directories, so no day file can be opened even
        // by a run that crosses midnight.
        for (const QString &day : dayFiles(logDir))
            QVERIFY(QDir().mkpath(day));
    }
    QVERIFY(tool.start());
    if (program == deskhand) {
        // SIGTERM is sent only once the bus name is registered, so it reaches a tool that is
        // running and not one still starting.
        QVERIFY(waitForService(session, QStringLiteral("com.quillmoor.tools.vxDeskhand")));
        tool.signal(SIGTERM);
    }
    QVERIFY(tool.waitForFinished(30000));
    QVERIFY(!tool.crashed());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(!tool.log().contains("Segmentation fault"), tool.log().constData());
    if (place == Writable) {
        const QStringList days = dayFiles(logDir);
        // Tomorrow's file is preferred when it exists, since a run crossing midnight writes its
        // last line there.
        const QString written = QFile::exists(days.at(1)) ? days.at(1) : days.at(0);
        QVERIFY2(lastLine(written).endsWith(" - INFO 3: **** End of log ****"),
                 lastLine(written).constData());
    }
}

QTEST_GUILESS_MAIN(TestToolShutdown)
#include "tst_toolshutdown.moc"
