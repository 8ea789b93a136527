/*
 * Checks the test harness against the services it starts. A TestSession with a private bus must
 * let a connection own a name under this test's own pid. One with a private display must answer a
 * display query. One with both must remove its bus socket and end both server processes when it
 * goes out of scope. Each case builds its own session, so nothing is shared between them.
 */
#include "tests/support/testsession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <cerrno>
#include <signal.h>

// The harness itself: a private bus that takes a name, a display that answers.
class TestHarness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void privateBusRegistersName();
    void privateDisplayAnswers();
    void servicesStopWithSession();
};

void TestHarness::privateBusRegistersName()
{
    TestSession session(TestSession::Bus);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    QVERIFY(session.busAddress().startsWith(QLatin1String("unix:")));

    // A named connection, not the default session bus, so the calls go to the private bus address.
    // The inner scope drops the QDBusConnection copy before disconnectFromBus releases the
    // connection.
    const QString connectionName = QStringLiteral("harness");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), connectionName);
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        QVERIFY(bus.registerService(QStringLiteral("com.quillmoor.tools.vxHarness")));
        const auto owner = bus.interface()->servicePid(QStringLiteral("com.quillmoor.tools.vxHarness"));
        QVERIFY(owner.isValid());
        QCOMPARE(qint64(owner.value()), QCoreApplication::applicationPid());
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

void TestHarness::privateDisplayAnswers()
{
    TestSession session(TestSession::Display);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    const TestSession::Result result = session.run(QStringLiteral("xdpyinfo"), {});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.standardOutput.contains("dimensions:    1920x1080 pixels"));
}

void TestHarness::servicesStopWithSession()
{
    QString socketPath;
    qint64 busPid = 0;
    qint64 displayPid = 0;
    {
        TestSession session(TestSession::BusAndDisplay);
        QVERIFY2(session.isValid(), qPrintable(session.errorString()));
        // For an address such as unix:path=/tmp/x,guid=1, this takes the text after the first '='
        // and before the first ',', giving /tmp/x.
        socketPath = session.busAddress().section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0);
        busPid = session.busDaemonPid();
        displayPid = session.displayServerPid();
        QVERIFY(QFile::exists(socketPath));
        // kill with signal 0 sends nothing; it only reports whether a process with that pid
        // exists.
        QVERIFY(busPid > 0 && ::kill(pid_t(busPid), 0) == 0);
        QVERIFY(displayPid > 0 && ::kill(pid_t(displayPid), 0) == 0);
    }
    // Leaving the scope destroyed the session, which must have removed the socket and ended both
    // servers. ESRCH means no process has that pid.
    QVERIFY(!QFile::exists(socketPath));
    // Asked by pid, not by display number: a parallel test's server may take the freed number.
    QVERIFY(::kill(pid_t(busPid), 0) == -1 && errno == ESRCH);
    QVERIFY(::kill(pid_t(displayPid), 0) == -1 && errno == ESRCH);
}

QTEST_GUILESS_MAIN(TestHarness)
#include "tst_harness.moc"
