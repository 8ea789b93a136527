/*
 * Checks that LogClock builds local date and time from the installed Platform clock, using the
 * milliseconds since the epoch and the UTC offset the clock reports for that second. With no fake
 * clock the result must match the system's. With a fake clock, offsets are either set by hand or
 * taken from the system's zone rules. The zone cases rerun themselves in a child process with TZ
 * set, so the host's own zone cannot change the outcome.
 */
#include "framework/logging/logclock.h"

#include "tests/framework/logging/fakeclock.h"
#include "tests/support/ownprocess.h"

#include <QTest>

#include <cstdlib>
#include <ctime>
#include <memory>

class tst_LogClock : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void followsTheSystemClock();
    void offsetChangeOnTheSecond();
    void daylightSavingTransitions_data();
    void daylightSavingTransitions();
    void zoneChangeWhileRunning();

private:
    FakeClock *install();
};

// Platform owns the clock from here on; the raw pointer stays valid until cleanup removes the
// clock.
FakeClock *tst_LogClock::install()
{
    auto clock = std::make_unique<FakeClock>();
    FakeClock *raw = clock.get();
    Platform::setClock(std::move(clock));
    return raw;
}

void tst_LogClock::cleanup() { Platform::setClock(nullptr); }

void tst_LogClock::followsTheSystemClock()
{
    // No fake clock is installed, so the stamp must fall between two system readings, with one
    // millisecond to spare either way, and carry the system's offset.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime stamp = LogClock::currentDateTime();
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(stamp.toMSecsSinceEpoch() >= before.toMSecsSinceEpoch() - 1);
    QVERIFY(stamp.toMSecsSinceEpoch() <= after.toMSecsSinceEpoch() + 1);
    QCOMPARE(stamp.offsetFromUtc(), before.offsetFromUtc());
    QCOMPARE(LogClock::currentDate(), stamp.date());
}

void tst_LogClock::offsetChangeOnTheSecond()
{
    FakeClock *clock = install();
    // 2025-09-11 22:59:59 UTC; the offset goes from +1 h to +2 h one second later,
    // which also moves the local date to the next day.
    const qint64 second = QDateTime(QDate(2025, 9, 11), QTime(22, 59, 59), Qt::UTC).toSecsSinceEpoch();
    clock->offset = 3600;
    clock->changeAtSecond = second + 1;
    clock->offsetAfterChange = 7200;

    // The offset is looked up by whole second: second*1000+999 still lies in second, which is
    // below changeAtSecond, so +1 h applies and local time is 23:59:59.999 on the 11th.
    clock->now = second * 1000 + 999;
    QDateTime stamp = LogClock::currentDateTime();
    QCOMPARE(stamp.offsetFromUtc(), 3600);
    QCOMPARE(stamp.time(), QTime(23, 59, 59, 999));
    QCOMPARE(LogClock::currentDate(), QDate(2025, 9, 11));

    // (second+1)*1000 is 23:00:00 UTC, the first millisecond at +2 h: local 01:00 on the 12th,
    // while the instant itself stays the same.
    clock->now = (second + 1) * 1000;
    stamp = LogClock::currentDateTime();
    QCOMPARE(stamp.offsetFromUtc(), 7200);
    QCOMPARE(stamp.date(), QDate(2025, 9, 12));
    QCOMPARE(stamp.time(), QTime(1, 0, 0, 0));
    QCOMPARE(LogClock::currentDate(), QDate(2025, 9, 12));
    QCOMPARE(stamp.toMSecsSinceEpoch(), (second + 1) * 1000);
}

void tst_LogClock::daylightSavingTransitions_data()
{
    QTest::addColumn<QDateTime>("lastBefore");
    QTest::addColumn<QTime>("localBefore");
    QTest::addColumn<QTime>("localAfter");
    QTest::addColumn<int>("offsetAfter");

    // Central European rules; the clocks change at 01:00 UTC.
    QTest::newRow("spring forward") << QDateTime(QDate(2025, 3, 30), QTime(0, 59, 59, 999), Qt::UTC)
                                    << QTime(1, 59, 59, 999) << QTime(3, 0) << 7200;
    QTest::newRow("fall back") << QDateTime(QDate(2025, 10, 26), QTime(0, 59, 59, 999), Qt::UTC)
                               << QTime(2, 59, 59, 999) << QTime(2, 0) << 3600;
}

void tst_LogClock::daylightSavingTransitions()
{
    QFETCH(QDateTime, lastBefore);
    QFETCH(QTime, localBefore);
    QFETCH(QTime, localAfter);
    QFETCH(int, offsetAfter);

    // The parent reruns this row in a process of its own with TZ set to Central European rules and
    // checks only that the child passed; the child runs the code below.
    if (!TestSupport::inOwnProcess()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3"));
        const TestSession::Result result = TestSupport::runInOwnProcess(
            QStringLiteral("daylightSavingTransitions:") + QTest::currentDataTag(), env);
        QVERIFY2(result.finished && result.exitCode == 0, result.standardError.constData());
        return;
    }
    FakeClock *clock = install();
    // Offsets now come from the system's zone rules, so one millisecond across 01:00 UTC must make
    // local time jump: 01:59:59.999 to 03:00 in spring, and 02:59:59.999 back to 02:00 in autumn.
    clock->useSystemOffset = true;
    clock->now = lastBefore.toMSecsSinceEpoch();
    QCOMPARE(LogClock::currentDateTime().time(), localBefore);
    clock->now = lastBefore.toMSecsSinceEpoch() + 1;
    const QDateTime after = LogClock::currentDateTime();
    QCOMPARE(after.time(), localAfter);
    QCOMPARE(after.offsetFromUtc(), offsetAfter);
}

void tst_LogClock::zoneChangeWhileRunning()
{
    if (!TestSupport::inOwnProcess()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child starts in UTC, so its first reading has offset 0.
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC0"));
        const TestSession::Result result
            = TestSupport::runInOwnProcess(QStringLiteral("zoneChangeWhileRunning"), env);
        QVERIFY2(result.finished && result.exitCode == 0, result.standardError.constData());
        return;
    }
    FakeClock *clock = install();
    clock->useSystemOffset = true;
    clock->now = 1757592000000; // 2025-09-11 12:00:00 UTC
    QCOMPARE(LogClock::currentDateTime().offsetFromUtc(), 0);
    // Changing TZ in the running process must show at the next reading: in POSIX notation XYZ-5 is
    // five hours east of UTC, hence 5 * 3600.
    qputenv("TZ", "XYZ-5");
    clock->now += 1000;
    QCOMPARE(LogClock::currentDateTime().offsetFromUtc(), 5 * 3600);
}

QTEST_GUILESS_MAIN(tst_LogClock)
#include "tst_logclock.moc"
