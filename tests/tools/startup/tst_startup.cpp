/*
 * End-to-end tests of the vxStartup executable, run inside TestSession sessions that give it a bus
 * and an X display. A run that nothing stops must last at least 5000 ms. It must log the banner
 * and the foreground lock lines, set the root window property to 0, and store LOGLEVEL in
 * config.db. Further tests cover the command-line exit codes, -q leaving a running instance alone,
 * and early exit on SIGTERM, SIGINT or the launcher's stop message. The last test checks that a
 * symlink another user puts inside the data tree is left in place and nothing behind it changes.
 * Helpers read and set the root property with xprop, read a setting straight from config.db, and
 * look for the banner lines in order.
 */
#include "tests/support/hostilemember.h"
#include "tests/support/launcherstandin.h"
#include "tests/support/testsession.h"
#include "tests/support/toolprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString startup = QStringLiteral(VX_STARTUP_EXE);
// runTimeMs is the least time an undisturbed run must take; runLimitMs only bounds how long the
// tests wait.
const int runTimeMs = 5000;
const int runLimitMs = 30000;

const QByteArray firstDebugLine = "D: startup: Disabling foreground lock...\n";
const QByteArray secondDebugLine = "D: startup: Setting foreground lock timeout to 0 milliseconds.\n";

// A session whose data root holds the db directory, as an installation's does.
std::unique_ptr<TestSession> installedSession()
{
    auto session = std::make_unique<TestSession>(TestSession::BusAndDisplay);
    // The db directory is made before the tool starts, as in an installation, so config.db can be
    // created under it.
    QDir(session->dataRoot()).mkpath(QStringLiteral("db"));
    return session;
}

QByteArray rootProperty(const TestSession &session)
{
    return session.run(QStringLiteral("xprop"), { "-root", "_VX_FOREGROUND_LOCK_TIMEOUT" })
        .standardOutput.trimmed();
}

bool setRootProperty(const TestSession &session, int value)
{
    return session
               .run(QStringLiteral("xprop"),
                    { "-root", "-f", "_VX_FOREGROUND_LOCK_TIMEOUT", "32c", "-set",
                      "_VX_FOREGROUND_LOCK_TIMEOUT", QString::number(value) })
               .exitCode
        == 0;
}

QString storedSetting(const TestSession &session, const QString &module, const QString &key)
{
    // "<missing>" is returned when the database won't open or no row matches, so a failing
    // QCOMPARE shows that rather than an empty string.
    QString value = QStringLiteral("<missing>");
    {
        // The named connection "peer" stays apart from the default one. The inner scope destroys
        // db and query before removeDatabase, which otherwise warns that the connection is still
        // in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(session.dataRoot() + QStringLiteral("/db/config.db"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(
                QStringLiteral("SELECT value FROM settings WHERE moduleKey = :module AND key = :key"));
            query.bindValue(QStringLiteral(":module"), module);
            query.bindValue(QStringLiteral(":key"), key);
            if (query.exec() && query.next())
                value = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return value;
}

// The four banner lines, in order, each at the start of a line.
bool hasBanner(const QByteArray &out)
{
    const QList<QByteArray> starts = { "N: ----", "N: **** Current time: ", "N: **** Program (",
                                       "N: **** vxStartup, version 11.17.2 (Build: " };
    // from carries the last match forward, so each start must be found at or after the previous
    // one; banner lines out of order return false.
    qsizetype from = 0;
    for (const QByteArray &start : starts) {
        from = out.indexOf(start, from);
        if (from < 0)
            return false;
    }
    return true;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainRun();
    void shortVersionRunsOn();
    void quitTerminatesNothing();
    void commandLine_data();
    void commandLine();
    void signalEndsEarly_data();
    void signalEndsEarly();
    void launcherStopEndsEarly_data();
    void launcherStopEndsEarly();
    void linkAtParent_data();
    void linkAtParent();
};

void TestStartup::plainRun()
{
    auto session = installedSession();
    QVERIFY2(session->isValid(), qPrintable(session->errorString()));
    QVERIFY(setRootProperty(*session, 200000));

    QElapsedTimer elapsed;
    elapsed.start();
    const TestSession::Result result = session->run(startup, {}, runLimitMs);
    QVERIFY(result.finished);
    // The elapsed check shows the tool waited out its timer rather than ending early.
    QVERIFY(elapsed.elapsed() >= runTimeMs);
    QCOMPARE(result.exitCode, 0);

    QVERIFY2(hasBanner(result.standardOutput), result.standardOutput.constData());
    // The config database is opened before anything asks the logger for its level: its messages go
    // to Qt's own output, and the log begins with the banner.
    QVERIFY2(result.standardOutput.startsWith("N: ----"), result.standardOutput.constData());
    QVERIFY2(!result.standardOutput.contains("sqliteDb:"), result.standardOutput.constData());
    QVERIFY2(result.standardError.contains("sqliteDb: Current config database version 0.\n"),
             result.standardError.constData());
    // The concatenation requires the two debug lines to be adjacent and in this order.
    QVERIFY(result.standardOutput.contains(firstDebugLine + secondDebugLine));
    QVERIFY(!result.standardOutput.contains("W: startup:"));
    QVERIFY(result.standardOutput.endsWith("N: **** End of log ****\n"));
    QCOMPARE(rootProperty(*session), QByteArray("_VX_FOREGROUND_LOCK_TIMEOUT(CARDINAL) = 0"));
    QCOMPARE(storedSetting(*session, QStringLiteral("Startup"), QStringLiteral("LOGLEVEL")),
             QStringLiteral("NOTICE"));
}

void TestStartup::shortVersionRunsOn()
{
    auto session = installedSession();
    QVERIFY2(session->isValid(), qPrintable(session->errorString()));

    QElapsedTimer elapsed;
    elapsed.start();
    const TestSession::Result result = session->run(startup, { QStringLiteral("-c") }, runLimitMs);
    QVERIFY(result.finished);
    QVERIFY(elapsed.elapsed() >= runTimeMs);
    QCOMPARE(result.exitCode, 0);
    // With -c the version is printed with no newline and the run goes on as usual, so the banner
    // follows right after it.
    QVERIFY2(result.standardOutput.startsWith("11.17.2N: ----"), result.standardOutput.left(40).constData());
    QVERIFY(result.standardOutput.contains(firstDebugLine + secondDebugLine));
    QCOMPARE(rootProperty(*session), QByteArray("_VX_FOREGROUND_LOCK_TIMEOUT(CARDINAL) = 0"));
}

void TestStartup::quitTerminatesNothing()
{
    auto session = installedSession();
    QVERIFY2(session->isValid(), qPrintable(session->errorString()));
    ToolProcess running(*session, startup, {});
    QVERIFY(running.start());
    QVERIFY(running.waitForOutput(secondDebugLine));

    // A second instance given -q ends at once with 0 and prints nothing. The first one must still
    // be running and then end normally with 0.
    const TestSession::Result quit = session->run(startup, { QStringLiteral("-q") });
    QVERIFY(quit.finished);
    QCOMPARE(quit.exitCode, 0);
    QCOMPARE(quit.standardOutput, QByteArray());
    QVERIFY(running.isRunning());
    QVERIFY(running.waitForFinished(runLimitMs));
    QCOMPARE(running.exitCode(), 0);
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("help") << QStringList { "--help" } << 0;
    QTest::newRow("version") << QStringList { "--version" } << 0;
    // Only an unknown argument gives exit code 1; help and version give 0.
    QTest::newRow("unknown argument") << QStringList { "--bogus" } << 1;
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    TestSession session(TestSession::Bus);
    const TestSession::Result result = session.run(startup, arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    // No startup debug line may appear, meaning the foreground lock step is never reached for
    // these arguments.
    QVERIFY(!result.standardOutput.contains("D: startup:"));
}

void TestStartup::signalEndsEarly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestStartup::signalEndsEarly()
{
    QFETCH(int, signalNumber);
    auto session = installedSession();
    QVERIFY2(session->isValid(), qPrintable(session->errorString()));
    ToolProcess tool(*session, startup, {});
    QVERIFY(tool.start());
    // The debug lines come right before the 5000 ms timer starts, so an end within less than
    // that after the signal is the stop's doing.
    QVERIFY(tool.waitForOutput(secondDebugLine));
    tool.signal(signalNumber);
    // This allows 4000 ms after the signal, less than the 5000 ms timer, so finishing in time
    // proves the signal ended the run.
    QVERIFY(tool.waitForFinished(runTimeMs - 1000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.standardOutput().contains("Exiting vxStartup"));
}

void TestStartup::launcherStopEndsEarly_data()
{
    QTest::addColumn<QByteArrayList>("messages");
    QTest::newRow("stop message alone") << QByteArrayList { "vxEnd!" };
    // Sent without waiting for a read in between: each is a message of its own all the same.
    QTest::newRow("greeting and stop message back to back") << QByteArrayList { "hello", "vxEnd!" };
}

void TestStartup::launcherStopEndsEarly()
{
    QFETCH(QByteArrayList, messages);
    auto session = installedSession();
    QVERIFY2(session->isValid(), qPrintable(session->errorString()));
    // The pipe must exist before the tool looks for it: a shell holds the pid until the launcher
    // listens, then becomes the tool.
    ToolProcess tool(*session, QStringLiteral("/bin/sh"),
                     { QStringLiteral("-c"), QStringLiteral("read gate; exec \"$0\""), startup });
    QVERIFY(tool.start());
    LauncherStandIn launcher;
    // The pipe path is built from the runtime dir and the shell's pid, which the tool keeps after
    // exec, so it is the path the tool looks up.
    QVERIFY(launcher.listen(LauncherStandIn::pipePath(session->runtimeDir(), tool.pid())));
    // The shell reads this line into gate and only then execs vxStartup, so the launcher is
    // already listening.
    tool.writeLine("go");
    QVERIFY(launcher.waitForTool());
    QVERIFY(tool.waitForOutput(secondDebugLine));

    for (const QByteArray &message : messages)
        QVERIFY(launcher.send(message));
    QVERIFY(tool.waitForFinished(runTimeMs - 1000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.standardOutput().contains("Exiting vxStartup"));
    // The absence of this error shows the tool found the pipe the launcher created.
    QVERIFY(!tool.standardError().contains("Failed to open pipe"));
}

void TestStartup::linkAtParent_data()
{
    QTest::addColumn<QString>("directory");
    QTest::newRow("db") << "db";
    QTest::newRow("logs, file backend on") << "logs";
}

// A member of users has put a link to an administrator's directory in place of a directory of
// the data tree: nothing behind it changes, and vxStartup runs its 5 s and ends with 0.
void TestStartup::linkAtParent()
{
    QFETCH(QString, directory);
    // Running a command as another local user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    auto session = installedSession();
    QVERIFY2(session->isValid(), qPrintable(session->errorString()));
    // The parent of the data root is set to 0755 so the other user can reach the data tree.
    QVERIFY(::chmod(QFile::encodeName(QFileInfo(session->dataRoot()).path()).constData(), 0755) == 0);
    QVERIFY(QDir(session->dataRoot()).mkpath(directory));
    QVERIFY(TestSupport::openToUsers(session->dataRoot()));
    QTemporaryDir outsideRoot;
    TestSupport::OutsideTarget outside(outsideRoot.filePath(QStringLiteral("target")),
                                       TestSupport::OutsideTarget::Directory);
    QVERIFY(outside.isValid());
    const QString planted = session->dataRoot() + QLatin1Char('/') + directory;
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("mv '%1' '%1.old' && ln -s '%2' '%1'").arg(planted, outside.path())));

    ToolProcess tool(*session, startup, {});
    // The file log backend is switched on so the "logs" row makes the tool use the logs directory.
    tool.setEnvironmentValue(QStringLiteral("VX_LOG_ENABLE_FILE"), QStringLiteral("1"));
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(tool.start());
    QVERIFY(tool.waitForFinished(runLimitMs));
    QVERIFY(elapsed.elapsed() >= runTimeMs);
    QCOMPARE(tool.exitCode(), 0);
    // An empty string means nothing under the outside target was created or altered.
    QCOMPARE(outside.changes(), QString());
    // The planted link must still be in place after the run.
    QVERIFY(QFileInfo(planted).isSymLink());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
