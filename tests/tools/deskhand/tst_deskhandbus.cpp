#include "tools/deskhand/deskhandbus.h"

#include "framework/dbus/dbusutils.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/testbus.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

// Deskhand's registration on a real private bus.
class TestDeskhandBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goesOnWithoutCommandObject();
};

// "/Cmd" already taken on the connection: Deskhand says so in its category and runs on with its
// service name.
void TestDeskhandBus::goesOnWithoutCommandObject()
{
    const TestBus bus;
    QVERIFY2(bus.isValid(), qPrintable(bus.errorString()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QObject occupant;
    QVERIFY(DBusUtils::sessionBus().registerObject(QStringLiteral("/Cmd"), &occupant));

    const MessageRecorder recorder;
    bool registered = false;
    QTimer::singleShot(0, [&registered] {
        registered = DBusUtils::isServiceRegistered(QStringLiteral("com.quillmoor.tools.vxDeskhand"));
        QCoreApplication::exit(7);
    });
    QCOMPARE(DeskhandBus::run(QStringLiteral("vxDeskhand"), *QCoreApplication::instance()), 7);
    QVERIFY(registered);
    QCOMPARE(recorder.lines(QStringLiteral("main")),
             QStringList { QStringLiteral("critical: Failed to add file access object on the bus") });
}

QTEST_GUILESS_MAIN(TestDeskhandBus)
#include "tst_deskhandbus.moc"
