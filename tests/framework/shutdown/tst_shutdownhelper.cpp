#include "framework/shutdown/shutdownhelper.h"

#include "framework/logging/logger.h"
#include "framework/logging/loggercore.h"

#include "tests/support/childcase.h"
#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"
#include "tests/support/kernelsetting.h"
#include "tests/support/launcherstandin.h"
#include "tests/support/testbus.h"
#include "tests/support/testsession.h"
#include "tests/support/toolprocess.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include <signal.h>
#include <unistd.h>

// Plays the installation's watchdog on the test bus.
class WatchdogStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillmoor.tools.vxOverseer")

public Q_SLOTS:
    // Q_SCRIPTABLE is what lets ExportScriptableSlots in initTestCase publish this slot on the
    // bus; each call turns into one restartRequested emission, so a QSignalSpy can count the
    // requests and read the tool name that came with them.
    Q_SCRIPTABLE void restartTool(const QString &toolName) { emit restartRequested(toolName); }

Q_SIGNALS:
    // Carries the name received over the bus; the crash cases expect "vxTestTool".
    void restartRequested(const QString &toolName);
};

// QTest runs the private slots in the order they are declared, and initTestCase runs before all of
// them, so every case can rely on m_session and the exported watchdog.
class TestShutdownHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void stopMessage_data();
    void stopMessage();
    void ignoredMessage_data();
    void ignoredMessage();
    void closedPipeEndsListener();
    void noPipe();
    void hostilePipeName_data();
    void hostilePipeName();

    void signalStops_data();
    void signalStops();
    void forceQuit_data();
    void forceQuit();

    void crash_data();
    void crash();
    void crashWhileStopping();
    void crashInsideLoggerLock();
    void crashWithStoppedWatchdog();
    void crashNotReportedToBusOfAnotherUser();
    void watchdogOfAnotherUserNotTold_data();
    void watchdogOfAnotherUserNotTold();
    void mainThreadLogsOnAfterStop();
    void forcedExitDuringXCall();
    void runAcrossMidnight();

    void instanceBeforeInit();

private:
    std::unique_ptr<ToolProcess> startTool(const QString &mode);
    std::unique_ptr<ToolProcess> startToolWithPipe(const QString &mode, LauncherStandIn &launcher);
    std::unique_ptr<ToolProcess> runCrashingTool(const QString &mode);

    // Created in initTestCase and kept for the whole run; every ToolProcess built from it gets the
    // bus, the runtime directory and the data root from here.
    std::unique_ptr<TestSession> m_session;
    // Stays exported at "/" for the whole run, but a tool can only reach it by name while crash
    // has registered the overseer service name.
    WatchdogStandIn m_watchdog;
};

namespace {

const QString toolExe = QStringLiteral(VX_TEST_TOOL_EXE);
// The line the helper logs when a stop begins; cases count it to prove that a stop runs only once.
const QByteArray exiting = "Exiting vxTestTool";
// Printed on standard output when the tool is ended with exit code 1 instead of returning through
// its event loop.
const QByteArray forceQuitLine = "Terminating due to force quit timeout!";
const char overseer[] = "com.quillmoor.tools.vxOverseer";

} // namespace

void TestShutdownHelper::initTestCase()
{
    m_session = std::make_unique<TestSession>(TestSession::Bus);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
    // Set before the first sessionBus() call, because that call connects to the address in this
    // variable, so this process talks to the test bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_session->busAddress().toUtf8());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.isConnected());
    // Only scriptable slots are published, so restartTool is the one method callers on the bus can
    // reach.
    QVERIFY(bus.registerObject(QStringLiteral("/"), &m_watchdog, QDBusConnection::ExportScriptableSlots));
}

std::unique_ptr<ToolProcess> TestShutdownHelper::startTool(const QString &mode)
{
    // The mode is the tool's only argument and chooses what the tool does after READY.
    auto tool = std::make_unique<ToolProcess>(*m_session, toolExe, QStringList { mode });
    // A tool that fails to start or never prints READY gives null; callers QVERIFY the pointer.
    if (!tool->start() || !tool->waitForOutput("READY"))
        return nullptr;
    return tool;
}

// The pipe must exist before the tool's listener looks for it, so the tool waits at its
// gate until the launcher stand-in listens on the name that carries the tool's pid.
std::unique_ptr<ToolProcess> TestShutdownHelper::startToolWithPipe(const QString &mode,
                                                                   LauncherStandIn &launcher)
{
    auto tool
        = std::make_unique<ToolProcess>(*m_session, toolExe, QStringList { QStringLiteral("--gate"), mode });
    // The pipe name includes the tool's pid, so the tool must already be running before the
    // launcher can listen on it.
    if (!tool->start() || !launcher.listen(LauncherStandIn::pipePath(m_session->runtimeDir(), tool->pid())))
        return nullptr;
    // Opens the gate; from here on the tool's listener looks for the pipe, which already exists.
    tool->writeLine("go");
    // The launcher must first see the tool connect, then READY must follow; either failing gives
    // null.
    if (!launcher.waitForTool() || !tool->waitForOutput("READY"))
        return nullptr;
    return tool;
}

// A crashing tool, run to its end: null unless it ended with 1, by itself and in time.
std::unique_ptr<ToolProcess> TestShutdownHelper::runCrashingTool(const QString &mode)
{
    auto tool = startTool(mode);
    if (!tool)
        return nullptr;
    // The clock starts after READY, so the 2500 ms limit below covers only the crash handling and
    // the exit.
    QElapsedTimer sinceReady;
    sinceReady.start();
    const bool ended = tool->waitForFinished();
    const qint64 elapsed = sinceReady.elapsed();
    // Null if the tool did not end, took 2500 ms or more, was ended by a signal, or ended with any
    // code but 1; ending with 1 after 2600 ms, for instance, is rejected, and the warning prints
    // what was seen.
    if (!ended || elapsed >= 2500 || tool->crashed() || tool->exitCode() != 1) {
        qWarning("mode %s: ended %d after %lld ms with %d", qPrintable(mode), ended, elapsed,
                 tool->exitCode());
        return nullptr;
    }
    return tool;
}

// Each row is a message that must stop the tool: the bare text, the text followed by its NUL (7
// bytes), and the text, a NUL and three more bytes (10 bytes).
void TestShutdownHelper::stopMessage_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("plain") << QByteArray("vxEnd!");
    QTest::newRow("with NUL") << QByteArray("vxEnd!", 7);
    QTest::newRow("NUL then rubbish") << QByteArray("vxEnd!\0xyz", 10);
    // The first 256 bytes are one read, the rest the next one.
    QTest::newRow("rest of a long message") << QByteArray(256, 'x') + "vxEnd!";
}

// Exit code 0 together with LOOP ENDED shows that the stop went through the event loop, and the
// missing force-quit line shows it did not need the timeout.
void TestShutdownHelper::stopMessage()
{
    QFETCH(QByteArray, message);
    LauncherStandIn launcher;
    auto tool = startToolWithPipe(QStringLiteral("serve"), launcher);
    QVERIFY(tool);
    QVERIFY(launcher.send(message));
    QVERIFY(tool->waitForLog(exiting));
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 0);
    QVERIFY(tool->standardOutput().contains("LOOP ENDED"));
    QVERIFY(!tool->standardOutput().contains(forceQuitLine));
}

// Each row must not stop the tool: the match is case-sensitive, a trailing newline or leading
// blank spoils it, the text without its final "!" is not enough, and 300 bytes of x fill one read
// with 44 bytes left for the next.
void TestShutdownHelper::ignoredMessage_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("lower case") << QByteArray("vxend!");
    QTest::newRow("line break") << QByteArray("vxEnd!\n");
    QTest::newRow("blank before") << QByteArray(" vxEnd!");
    QTest::newRow("prefix only") << QByteArray("vxEnd");
    QTest::newRow("longer than a read") << QByteArray(300, 'x');
}

void TestShutdownHelper::ignoredMessage()
{
    QFETCH(QByteArray, message);
    LauncherStandIn launcher;
    auto tool = startToolWithPipe(QStringLiteral("serve"), launcher);
    QVERIFY(tool);
    QVERIFY(launcher.send(message));
    // Waiting until the tool has read the bytes matters: without it keepsRunning could pass only
    // because nothing had been read yet.
    QVERIFY(launcher.waitUntilRead());
    QVERIFY(tool->keepsRunning(300));
    QVERIFY(!tool->log().contains(exiting));
    // The listener reads on: a proper stop message after it still stops the tool.
    QVERIFY(launcher.send("vxEnd!"));
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 0);
    // Exactly one exiting line: the ignored message began no stop of its own.
    QCOMPARE(tool->log().count(exiting), 1);
}

// Closing the launcher's end ends the tool's listener but not the tool, which must keep running
// and still stop with 0 on SIGTERM.
void TestShutdownHelper::closedPipeEndsListener()
{
    LauncherStandIn launcher;
    auto tool = startToolWithPipe(QStringLiteral("serve"), launcher);
    QVERIFY(tool);
    launcher.closePipe();
    QVERIFY(launcher.waitForToolClosed());
    QVERIFY(tool->keepsRunning(200));
    tool->signal(SIGTERM);
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 0);
}

// No launcher listens here, so the tool cannot open its pipe; it logs that, keeps running, and
// SIGINT still ends it with 0.
void TestShutdownHelper::noPipe()
{
    auto tool = startTool(QStringLiteral("serve"));
    QVERIFY(tool);
    QVERIFY(tool->waitForLog("shutdownhelper: Failed to open pipe to listen for Service End."));
    QVERIFY(tool->keepsRunning(200));
    tool->signal(SIGINT);
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 0);
}

// Each row names what is placed under the tool's pipe name before the tool looks for it;
// hostilePipeName builds each one.
void TestShutdownHelper::hostilePipeName_data()
{
    QTest::addColumn<QString>("plant");
    QTest::newRow("another user's listener with a full backlog") << "foreign squatter";
    QTest::newRow("administrator's listener with a full backlog") << "trusted squatter";
    QTest::newRow("link to a launcher that would stop the tool") << "link";
    QTest::newRow("hard link to a launcher that would stop the tool") << "hard link";
    QTest::newRow("launcher that would stop the tool, its node another user's") << "foreign node";
}

// Before the tool looks for its pipe, a member of users has put something of their own under
// its predictable name. The tool must go on within about a second without a stop pipe, and
// nothing behind a link may stop it.
void TestShutdownHelper::hostilePipeName()
{
    QFETCH(QString, plant);
    // Running commands as another local user and changing file owners both need an effective uid
    // of 0.
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    const QString runtimeDir = m_session->runtimeDir();
    // The runtime directory's parent becomes enterable, but not listable or writable, by other
    // users, so a member of users can reach the runtime directory that openToUsers opens.
    QVERIFY(QFile::setPermissions(QFileInfo(runtimeDir).path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    QVERIFY(TestSupport::openToUsers(runtimeDir));
    auto tool = std::make_unique<ToolProcess>(*m_session, toolExe,
                                              QStringList { QStringLiteral("--gate"), "serve" });
    QVERIFY(tool->start());
    const QString pipePath = LauncherStandIn::pipePath(runtimeDir, tool->pid());

    QProcess squatter;
    LauncherStandIn trusted;
    QTemporaryDir elsewhere;
    std::optional<TestSupport::KernelSetting> anyHardLink;
    // True for "link", "hard link" and "foreign node", the rows where a listener that would stop
    // the tool stands behind the name; contains("link") covers both link rows.
    const bool stoppingLauncher
        = plant.contains(QLatin1String("link")) || plant == QLatin1String("foreign node");
    if (plant == QLatin1String("link")) {
        QVERIFY(trusted.listen(elsewhere.filePath(QStringLiteral("launcher"))));
        QVERIFY(TestSupport::runAsHostileMember(
            QStringLiteral("ln -s '%1' '%2'").arg(elsewhere.filePath(QStringLiteral("launcher")), pipePath)));
    } else if (plant == QLatin1String("hard link")) {
        // Where the kernel lets anyone hard-link a file they cannot write, in a directory they may enter.
        anyHardLink.emplace(QStringLiteral("fs.protected_hardlinks"), "0");
        // Without the setting in force no hard link to the launcher can be made, so the row cannot
        // run.
        QVERIFY(anyHardLink->isSet());
        // Other users may enter this directory but not list or write it, which is the case the
        // existing comment describes for hard links.
        QVERIFY(QFile::setPermissions(
            elsewhere.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
        QVERIFY(trusted.listen(elsewhere.filePath(QStringLiteral("launcher"))));
        QVERIFY(TestSupport::runAsHostileMember(
            QStringLiteral("ln '%1' '%2'").arg(elsewhere.filePath(QStringLiteral("launcher")), pipePath)));
    } else if (plant == QLatin1String("foreign node")) {
        QVERIFY(trusted.listen(pipePath));
        // lchown changes the pipe node itself and does not follow a link: the trusted listener
        // keeps listening, but its node now belongs to another uid and gid.
        QVERIFY(::lchown(QFile::encodeName(pipePath).constData(), 65534, 65534) == 0);
    } else {
        // The foreign squatter runs through the hostileMember wrapper; the trusted squatter gets
        // an empty wrapper and so runs as this process's own user.
        const QStringList wrapper
            = plant == QLatin1String("foreign squatter") ? TestSupport::hostileMember() : QStringList();
        QVERIFY(TestSupport::startSquatter(squatter, pipePath, wrapper));
    }

    // The clock covers the time from opening the gate to the tool giving up on the pipe, checked
    // against 3000 ms at the end.
    QElapsedTimer timer;
    timer.start();
    tool->writeLine("go");
    QVERIFY(tool->waitForLog("shutdownhelper: Failed to open pipe to listen for Service End."));
    const qint64 elapsed = timer.elapsed();
    if (stoppingLauncher)
        QVERIFY(!trusted.waitForTool(200));
    QVERIFY(tool->keepsRunning(300));
    QVERIFY(!tool->log().contains(exiting));
    tool->signal(SIGINT);
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 0);
    // For rows that plant no squatter the QProcess was never started.
    TestSupport::stopProcess(squatter);
    // Checked after the squatter is stopped, so a slow run fails here without leaving the squatter
    // running.
    QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("held for %1 ms").arg(elapsed)));
}

// For each signal, the warning line and the debug line the helper must log; the debug line is the
// signal's name repeated, 11 times for SIGINT and 10 for SIGTERM, and must match with its newline.
void TestShutdownHelper::signalStops_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("warning");
    QTest::addColumn<QByteArray>("debug");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("Interrupt signal received.")
                            << QByteArray(
                                   "SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT "
                                   "SIGINT\n");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("Terminate signal received.")
                             << QByteArray(
                                    "SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM "
                                    "SIGTERM\n");
}

void TestShutdownHelper::signalStops()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, warning);
    QFETCH(QByteArray, debug);
    auto tool = startTool(QStringLiteral("serve"));
    QVERIFY(tool);
    tool->signal(signal);
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 0);
    const QByteArray log = tool->log();
    QVERIFY(log.contains("shutdownhelper: " + warning));
    QVERIFY(log.contains("shutdownhelper: " + debug));
    // The trailing newline makes the match fail if anything follows the exiting text on that line.
    QVERIFY(log.contains("shutdownhelper: " + exiting + '\n'));
    // The quit sent to the event loop is what lets the loop return and print LOOP ENDED.
    QVERIFY(log.contains("shutdownhelper: Sending quit to Qt Event Handler"));
    QVERIFY(tool->standardOutput().contains("LOOP ENDED"));
}

// Rows with and without a second signal sent while the stop is under way.
void TestShutdownHelper::forceQuit_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("one signal") << false;
    QTest::newRow("second signal") << true;
}

void TestShutdownHelper::forceQuit()
{
    QFETCH(bool, secondSignal);
    // In block mode the tool never prints LOOP ENDED after a stop, so only the force-quit timeout
    // can end it.
    auto tool = startTool(QStringLiteral("block"));
    QVERIFY(tool);
    QElapsedTimer sinceStop;
    sinceStop.start();
    tool->signal(SIGTERM);
    QVERIFY(tool->waitForLog(exiting));
    if (secondSignal) {
        tool->signal(SIGINT);
        // The second signal is logged, but the checks below show it neither starts a second stop
        // nor cuts the wait short.
        QVERIFY(tool->waitForLog("Interrupt signal received."));
    }
    QVERIFY(tool->waitForFinished());
    // The forced exit must not come sooner than 2000 ms after the first signal, even when a second
    // signal arrives.
    QVERIFY(sinceStop.elapsed() >= 2000);
    QCOMPARE(tool->exitCode(), 1);
    // Exactly one force-quit line, each followed by a newline, and exactly one exiting line.
    QCOMPARE(tool->standardOutput().count(forceQuitLine + '\n'), 1);
    QCOMPARE(tool->log().count(exiting), 1);
    QVERIFY(!tool->standardOutput().contains("LOOP ENDED"));
}

// Columns: the tool mode, whether the overseer name is registered, the crash message expected in
// the log, and a symbol that must appear in the printed stack.
void TestShutdownHelper::crash_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("watchdog");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("crashedIn");
    const QByteArray segv = "Segmentation fault found, please send log files to support!";
    const QByteArray abrt = "abort() has been called, please send log files to support!";
    QTest::newRow("segmentation fault")
        << QStringLiteral("crash-segv") << true << segv << QStringLiteral("vxTestToolSegfault");
    QTest::newRow("abort") << QStringLiteral("crash-abort") << true << abrt
                           << QStringLiteral("vxTestToolAbort");
    QTest::newRow("no watchdog on the bus")
        << QStringLiteral("crash-segv") << false << segv << QStringLiteral("vxTestToolSegfault");
    // The main thread's loop ends normally then, but the process must not end with 0.
    QTest::newRow("worker thread") << QStringLiteral("crash-worker") << true << segv
                                   << QStringLiteral("vxTestToolSegfault");
    // Handled on the thread's own signal stack, as nothing is left of the thread's stack.
    QTest::newRow("stack overflow on a worker thread")
        << QStringLiteral("overflow-worker") << true << segv << QStringLiteral("vxTestToolRecurse");
}

void TestShutdownHelper::crash()
{
    QFETCH(QString, mode);
    QFETCH(bool, watchdog);
    QFETCH(QByteArray, message);
    QFETCH(QString, crashedIn);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (watchdog)
        QVERIFY(bus.registerService(QLatin1String(overseer)));
    // The guard unregisters on every return, early failures included, so the next row starts
    // without the name; unregistering a name that was never registered is part of the plan.
    auto unregister = qScopeGuard([&] { bus.unregisterService(QLatin1String(overseer)); });
    QSignalSpy restarts(&m_watchdog, &WatchdogStandIn::restartRequested);

    auto tool = startTool(mode);
    QVERIFY(tool);
    if (watchdog) {
        // Waits up to 10 s for the first request; its only argument is the tool's name.
        QVERIFY(restarts.wait(10000));
        QCOMPARE(restarts.at(0).at(0).toString(), QStringLiteral("vxTestTool"));
    }
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 1);
    // Exit code 1 without a crash status: the crash handler ends the process with a normal exit.
    QVERIFY(!tool->crashed());
    // Exactly one request when the name is registered, and none when no watchdog is on the bus.
    QVERIFY(!watchdog || restarts.count() == 1);
    QVERIFY(watchdog || restarts.isEmpty());

    const QString log = QString::fromUtf8(tool->log());
    QVERIFY(log.contains(QLatin1String("shutdownhelper: ") + QLatin1String(message)));
    // A stack line is an optional "E: " prefix, "stack: ", the frame number, the symbol, " - 0x"
    // and uppercase hex digits ending the line; MultilineOption makes ^ and $ match at each line.
    const QRegularExpression stackLine(QStringLiteral("^(?:E: )?stack: (\\d+): (.+) - 0x([0-9A-F]+)$"),
                                       QRegularExpression::MultilineOption);
    QStringList symbols;
    // Frames must be printed with falling numbers ending at 0: for lines numbered 4, 3, 2, 1, 0
    // expected ends at -1, and a skipped or repeated number fails inside the loop.
    int expected = -1;
    for (auto it = stackLine.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch line = it.next();
        const int number = line.captured(1).toInt();
        QVERIFY(expected < 0 || number == expected);
        expected = number - 1;
        symbols << line.captured(2);
    }
    QCOMPARE(expected, -1);
    // At least three frames are needed before the first three can be searched.
    QVERIFY(symbols.size() >= 3);
    // The innermost frames are the crash path's own.
    QVERIFY2(symbols.mid(0, 3).contains(QLatin1String("ShutdownHelper::dumpStack()")),
             qPrintable(symbols.join('\n')));
    QVERIFY2(symbols.contains(crashedIn), qPrintable(symbols.join('\n')));
    // Frame 0 is the last stack line, so the whole dump comes before the exiting line; if the
    // exiting line were missing indexOf would give -1 and the check would fail.
    QVERIFY(log.indexOf(QLatin1String("stack: 0: ")) < log.indexOf(QLatin1String(exiting)));
    // The crash path also ends through the forced exit.
    QVERIFY(tool->standardOutput().contains(forceQuitLine));
}

// A crash while the tool is already stopping ends it with 1, yet without a crash message, stack
// dump, force-quit line or restart request.
void TestShutdownHelper::crashWhileStopping()
{
    QSignalSpy restarts(&m_watchdog, &WatchdogStandIn::restartRequested);
    auto tool = startTool(QStringLiteral("crash-stopping"));
    QVERIFY(tool);
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 1);
    QVERIFY(!tool->crashed());
    QVERIFY(tool->log().contains(exiting));
    QVERIFY(!tool->log().contains("Segmentation fault found"));
    QVERIFY(!tool->log().contains("stack: "));
    QVERIFY(!tool->standardOutput().contains(forceQuitLine));
    QVERIFY(restarts.isEmpty());
}

// The fault hits the standard-output backend while the thread holds the logger's lock for good;
// the forced exit does not wait for that lock.
void TestShutdownHelper::crashInsideLoggerLock()
{
    // runCrashingTool has already required exit code 1 within 2500 ms, which the forced exit must
    // meet without waiting for the held lock.
    auto tool = runCrashingTool(QStringLiteral("crash-in-logger"));
    QVERIFY(tool);
    QVERIFY(tool->standardOutput().contains(forceQuitLine));
}

// The watchdog cannot answer: neither the request nor the stop waits for it, and the request
// is still delivered once the watchdog runs again.
void TestShutdownHelper::crashWithStoppedWatchdog()
{
    // The watchdog here is the tool itself in overseer mode, which prints a RESTART line for each
    // request it receives.
    ToolProcess watchdog(*m_session, toolExe, { QStringLiteral("overseer") });
    QVERIFY(watchdog.start());
    QVERIFY(watchdog.waitForOutput("READY"));
    // SIGSTOP freezes the watchdog, so calls to it on the bus get no answer until SIGCONT.
    watchdog.signal(SIGSTOP);
    // Resumes the watchdog if a check below returns early, so it is not left frozen.
    auto resume = qScopeGuard([&] { watchdog.signal(SIGCONT); });

    // The crash must still end within 2500 ms although the watchdog never answers.
    QVERIFY(runCrashingTool(QStringLiteral("crash-segv")));
    watchdog.signal(SIGCONT);
    // Once resumed, the watchdog still prints the request that arrived while it was stopped.
    QVERIFY(watchdog.waitForOutput("RESTART vxTestTool\n"));
    watchdog.signal(SIGTERM);
    QVERIFY(watchdog.waitForFinished());
}

// The administrator's tool does not join another user's bus, not even to report a crash; the same
// watchdog hears a crash of its own user's tool.
void TestShutdownHelper::crashNotReportedToBusOfAnotherUser()
{
    // A bus every user may join, itself run with dropped privileges.
    TestBus nobodysBus(TestBus::Everyone, TestSupport::dropPrivileges());
    QVERIFY2(nobodysBus.isValid(), qPrintable(nobodysBus.errorString()));
    // Builds a tool run through the dropPrivileges prefix: takeFirst gives the program to run and
    // the rest of the list are its arguments, with the bus address pointed at the other user's
    // bus.
    const auto asNobody = [&](const QString &mode) {
        QStringList command = TestSupport::dropPrivileges();
        command << toolExe << mode;
        auto tool = std::make_unique<ToolProcess>(*m_session, command.takeFirst(), command);
        tool->setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), nobodysBus.address());
        return tool;
    };
    const auto watchdog = asNobody(QStringLiteral("overseer"));
    QVERIFY(watchdog->start());
    QVERIFY(watchdog->waitForOutput("READY"));

    // Runs as this process's own user but is pointed at the other user's bus.
    ToolProcess rootTool(*m_session, toolExe, { QStringLiteral("crash-segv") });
    rootTool.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), nobodysBus.address());
    QVERIFY(rootTool.start());
    QVERIFY(rootTool.waitForFinished());
    QCOMPARE(rootTool.exitCode(), 1);
    // Half a second with no RESTART line shows the crash was not reported there.
    QVERIFY(watchdog->keepsRunning(500));
    QVERIFY2(!watchdog->standardOutput().contains("RESTART"), watchdog->standardOutput().constData());

    const auto nobodysTool = asNobody(QStringLiteral("crash-segv"));
    QVERIFY(nobodysTool->start());
    QVERIFY(nobodysTool->waitForFinished());
    // A crash of the watchdog's own user's tool is reported, so the silence above was not the
    // watchdog failing to listen.
    QVERIFY(watchdog->waitForOutput("RESTART vxTestTool\n"));
}

void TestShutdownHelper::watchdogOfAnotherUserNotTold_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("the administrator's watchdog") << false;
    QTest::newRow("another user's watchdog") << true;
}

// On the administrator's bus, where every local user may own names, the restart request goes to
// the watchdog's name only while the administrator (or the tool's user) owns it.
void TestShutdownHelper::watchdogOfAnotherUserNotTold()
{
    QFETCH(bool, asNobody);
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    // With asNobody the watchdog runs through the dropPrivileges prefix; otherwise the list starts
    // with the tool itself, and takeFirst below splits off the program either way.
    QStringList command = asNobody ? TestSupport::dropPrivileges() : QStringList();
    command << toolExe << QStringLiteral("overseer");
    TestBus openBus(TestBus::Everyone);
    QVERIFY2(openBus.isValid(), qPrintable(openBus.errorString()));
    ToolProcess watchdog(*m_session, command.takeFirst(), command);
    watchdog.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), openBus.address());
    QVERIFY(watchdog.start());
    QVERIFY(watchdog.waitForOutput("READY"));

    ToolProcess tool(*m_session, toolExe, { QStringLiteral("crash-segv") });
    tool.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), openBus.address());
    QVERIFY(tool.start());
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 1);
    // The administrator's watchdog must get the request; the row ends here.
    if (!asNobody) {
        QVERIFY(watchdog.waitForOutput("RESTART vxTestTool\n"));
        return;
    }
    // Another user's watchdog holds the name, and half a second without a RESTART line shows the
    // request did not go to it.
    QVERIFY(watchdog.keepsRunning(500));
    QVERIFY2(!watchdog.standardOutput().contains("RESTART"), watchdog.standardOutput().constData());
}

// A main thread that never returns to its loop and keeps logging: the forced exit ends the
// log, and nothing comes after its last line.
void TestShutdownHelper::mainThreadLogsOnAfterStop()
{
    auto tool = startTool(QStringLiteral("log-on"));
    QVERIFY(tool);
    // Waiting for the first log line makes sure the stop arrives while the main thread is logging.
    QVERIFY(tool->waitForOutput("still logging"));
    tool->signal(SIGTERM);
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 1);
    const QByteArray output = tool->standardOutput();
    QVERIFY(output.contains(forceQuitLine));
    // The end-of-log line must be the very last output, and it must appear only once.
    QVERIFY2(output.endsWith("N: **** End of log ****\n"), output.right(200).constData());
    QCOMPARE(output.count("**** End of log ****"), 1);
}

// The forced exit comes while the main thread waits inside an X call for a server that does not
// answer; the process ends with 1 every time, never torn down under the waiting thread.
void TestShutdownHelper::forcedExitDuringXCall()
{
    // A session of its own that also runs a display server, whose pid is needed below.
    TestSession session(TestSession::BusAndDisplay);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    // Twenty tools run at once so the forced exit races the blocked X call many times in one run.
    constexpr int runs = 20;
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (int i = 0; i < runs; ++i) {
        tools.push_back(
            std::make_unique<ToolProcess>(session, toolExe, QStringList { QStringLiteral("block-x") }));
        // The xcb platform makes the tool talk to this session's X server.
        tools.back()->setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QVERIFY(tools.back()->start());
    }
    // All tools must be READY before the server is frozen, so their start-up needs nothing more
    // from it.
    for (auto &tool : tools)
        QVERIFY2(tool->waitForOutput("READY"), tool->log().constData());
    const pid_t server = pid_t(session.displayServerPid());
    QVERIFY(server > 0);
    ::kill(server, SIGSTOP);
    auto resume = qScopeGuard([&] { ::kill(server, SIGCONT); });
    for (auto &tool : tools) {
        // The grab request is sent first so that the main thread is waiting inside the X call when
        // SIGTERM arrives.
        tool->writeLine("grab");
        tool->signal(SIGTERM);
    }
    for (auto &tool : tools) {
        // Each tool must end on its own with 1, a normal exit and the force-quit line.
        QVERIFY(tool->waitForFinished());
        QVERIFY(!tool->crashed());
        QCOMPARE(tool->exitCode(), 1);
        QVERIFY(tool->standardOutput().contains(forceQuitLine));
    }
}

// The day changes while the tool runs: its last line opens the new day's file at exit.
void TestShutdownHelper::runAcrossMidnight()
{
    ToolProcess tool(*m_session, toolExe, { QStringLiteral("midnight") });
    // File logging is off unless this variable is set, and this case reads the files.
    tool.setEnvironmentValue(QStringLiteral("VX_LOG_ENABLE_FILE"), QStringLiteral("1"));
    QVERIFY(tool.start());
    QVERIFY(tool.waitForFinished());
    QVERIFY(!tool.crashed());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(!tool.log().contains("Segmentation fault"));
    // Log files are kept per day under the session's data root, one directory per tool.
    const QString logDir = m_session->dataRoot() + QStringLiteral("/logs/vxTestTool/");
    QFile before(logDir + QStringLiteral("20250911.log"));
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The earlier day's file holds the lines logged before the day changed.
    QVERIFY(before.readAll().contains("INFO 3: before midnight\n"));
    QFile after(logDir + QStringLiteral("20250912.log"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    // The new day's file holds the end-of-log line and nothing else.
    QCOMPARE(after.readAll(), QByteArray("12.09.2025 00:00:01:000 - INFO 3: **** End of log ****\n"));
}

// Runs in a child: the logger it sets up lasts for the whole process.
void TestShutdownHelper::instanceBeforeInit()
{
    // Reruns this executable with the child case "instance"; main sends that child to
    // instanceChild instead of the test cases.
    const TestSession::Result result
        = TestSupport::runChildCase(QStringLiteral("instance"), QProcessEnvironment::systemEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The child must print the error about calling instance() before initialization and still end
    // with 0.
    QVERIFY2(
        result.standardOutput.contains("E: ShutdownHelper must be initialized before calling instance().\n"),
        result.standardOutput.constData());
}

namespace {

// Sets up the logger on standard output at Debug level, then asks for the helper before
// initializing it: a null instance gives 0, anything else gives 1, which fails the parent's check.
int instanceChild()
{
    Logger::init(QStringLiteral("vxTestTool"), QStringLiteral("11.17.2"), false, Logger::Debug,
                 LoggerCore::StdOut);
    return ShutdownHelper::instance() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The application object exists before the child case is checked, so the child runs with a
    // QCoreApplication too.
    QCoreApplication app(argc, argv);
    // A child case returns its own code and runs no test slots.
    if (TestSupport::childCase() == QLatin1String("instance"))
        return instanceChild();
    TestShutdownHelper test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shutdownhelper.moc"
