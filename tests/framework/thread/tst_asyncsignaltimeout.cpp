/*
 * Tests AsyncSignalTimeout from the outside. It checks that the helper can be created from its
 * meta-type name with a 30000 ms limit and not yet timed out, and which signals an armed helper
 * emits, in what order, for each way the wait can end. It also checks when arm is refused. In
 * every outcome row the test expects the helper to delete itself, and it waits for that before
 * comparing what was recorded.
 */
#include "framework/thread/asyncsignaltimeout.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

class Sender : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void ready(int value);
};

class TestAsyncSignalTimeout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdByType();
    void outcome_data();
    void outcome();
    void armRefused();
};

void TestAsyncSignalTimeout::createdByType()
{
    // Finding the type by name needs the pointer type registered. newInstance returns null unless
    // the class has an invokable constructor, so the qobject_cast check also covers that.
    const QMetaType type = QMetaType::fromName("AsyncSignalTimeout*");
    QVERIFY(type.isValid());
    QVERIFY(type.metaObject());
    std::unique_ptr<QObject> object(type.metaObject()->newInstance());
    auto *helper = qobject_cast<AsyncSignalTimeout *>(object.get());
    QVERIFY(helper);
    QCOMPARE(helper->timeoutInterval(), 30000);
    QVERIFY(!helper->hasTimedOut());
}

void TestAsyncSignalTimeout::outcome_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("senderEmits");
    QTest::addColumn<bool>("senderDestroyed");
    QTest::addColumn<QStringList>("events");

    // Each event with the timed-out flag as it reads at that moment.
    QTest::newRow("time limit passes") << 50 << false << false << QStringList { "finished 1", "timedOut 1" };
    // The sender emits on the first loop turn after arming, well inside 10000 ms, so only finished
    // is seen, with the flag still 0.
    QTest::newRow("signal in time") << 10000 << true << false << QStringList { "finished 0" };
    // Destroying the sender ends the wait the same way as the limit passing, long before 10000 ms:
    // finished then timedOut, both with the flag already 1.
    QTest::newRow("sender destroyed") << 10000 << false << true << QStringList { "finished 1", "timedOut 1" };
}

void TestAsyncSignalTimeout::outcome()
{
    QFETCH(int, timeoutMs);
    QFETCH(bool, senderEmits);
    QFETCH(bool, senderDestroyed);
    QFETCH(QStringList, events);

    auto sender = std::make_unique<Sender>();
    // The QPointer turns null once the helper deletes itself, which is how the wait below knows
    // the outcome is complete.
    QPointer<AsyncSignalTimeout> helper = new AsyncSignalTimeout;
    helper->setTimeoutInterval(timeoutMs);
    QStringList seen;
    // A recorded -1 would mean a signal arrived after the helper was gone; no row expects it.
    const auto record = [&](const char *name) {
        // Deletion is deferred: the helper is still there while it signals.
        seen << QStringLiteral("%1 %2").arg(name).arg(helper ? int(helper->hasTimedOut()) : -1);
    };
    connect(helper, &AsyncSignalTimeout::finished, [&] { record("finished"); });
    connect(helper, &AsyncSignalTimeout::timedOut, [&] { record("timedOut"); });

    QVERIFY(helper->arm(sender.get(), &Sender::ready));
    if (senderEmits)
        QTimer::singleShot(0, sender.get(), [&] { emit sender->ready(1); });
    if (senderDestroyed)
        QTimer::singleShot(0, [&] { sender.reset(); });

    // 5000 ms bounds every row; the longest expected end is the 50 ms limit.
    QTRY_VERIFY_WITH_TIMEOUT(helper.isNull(), 5000);
    QCOMPARE(seen, events);
    // In the "sender destroyed" row the sender is already null, so this check is skipped.
    if (sender) {
        // A late signal reaches nobody.
        emit sender->ready(2);
        QCOMPARE(seen, events);
    }
}

void TestAsyncSignalTimeout::armRefused()
{
    Sender sender;
    AsyncSignalTimeout helper;
    // A null sender is refused. The static_cast gives the template a sender type to deduce.
    QVERIFY(!helper.arm(static_cast<Sender *>(nullptr), &Sender::ready));
    QVERIFY(helper.arm(&sender, &Sender::ready));
    // A helper that is already armed refuses a second arm, even with the same sender and signal.
    QVERIFY(!helper.arm(&sender, &Sender::ready));
}

QTEST_GUILESS_MAIN(TestAsyncSignalTimeout)
#include "tst_asyncsignaltimeout.moc"
