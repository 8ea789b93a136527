#include "tests/support/testsession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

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
    QString display;
    {
        TestSession session(TestSession::BusAndDisplay);
        QVERIFY2(session.isValid(), qPrintable(session.errorString()));
        socketPath = session.busAddress().section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0);
        display = session.display();
        QVERIFY(QFile::exists(socketPath));
    }
    QVERIFY(!QFile::exists(socketPath));
    TestSession probe;
    QProcessEnvironment env = probe.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    QProcess xdpyinfo;
    xdpyinfo.setProcessEnvironment(env);
    xdpyinfo.start(QStringLiteral("xdpyinfo"));
    QVERIFY(xdpyinfo.waitForFinished(10000));
    QVERIFY(xdpyinfo.exitCode() != 0);
}

QTEST_GUILESS_MAIN(TestHarness)
#include "tst_harness.moc"
