#include "framework/core/misccommon.h"
#include "framework/thread/killablethread.h"
#include "tests/support/messagerecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <utility>

namespace {

const QString killing = QStringLiteral("Killing unresponsive thread. This might lead to problems.");
const QString notKilled = QStringLiteral("Thread could not be killed. Application might crash...");
const int shortWatchdogMs = 250;
// For the rows the thread must survive: well beyond the pauses a loaded machine puts between
// two of the worker's short sleeps (a few hundred milliseconds seen under heavy stress).
const int patientWatchdogMs = 1500;
const int untilKilled = -1;

// Blocks the calling thread's event loop, posting an event of the given type to the
// thread object every few milliseconds (none for QEvent::None).
void blockLoop(KillableThread *thread, QEvent::Type type, int ms)
{
    QDeadlineTimer deadline(ms == untilKilled ? 10000 : ms);
    while (!deadline.hasExpired()) {
        if (type != QEvent::None)
            QCoreApplication::postEvent(thread, new QEvent(type));
        QThread::msleep(10);
    }
}

// Lets the work switch termination off, as code in a critical section would.
struct TerminationSwitch : QThread
{
    using QThread::setTerminationEnabled;
};

// A thread with a short heartbeat and an object living in it that runs the work.
struct WatchedThread
{
    explicit WatchedThread(int watchdogMs)
        : done(&thread, &KillableThread::threadDone)
    {
        thread.setWatchdogInterval(watchdogMs);
        thread.setHeartbeatInterval(10);
        work.moveToThread(&thread);
    }

    template<typename Work> void start(Work &&job)
    {
        thread.start();
        QMetaObject::invokeMethod(&work, std::forward<Work>(job));
    }

    KillableThread thread;
    QSignalSpy done;
    QObject work;
};

} // namespace

class TestKillableThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdByType();
    void watchdog_data();
    void watchdog();
    void threadIgnoringTermination();
    void loopStillWokenAfterKillDuringPost();
};

void TestKillableThread::createdByType()
{
    const QMetaType type = QMetaType::fromName("KillableThread*");
    QVERIFY(type.isValid());
    QVERIFY(type.metaObject());
    std::unique_ptr<QObject> object(type.metaObject()->newInstance());
    auto *thread = qobject_cast<KillableThread *>(object.get());
    QVERIFY(thread);
    QCOMPARE(thread->watchdogInterval(), 240000);
    QCOMPARE(thread->heartbeatInterval(), 10000);
}

void TestKillableThread::watchdog_data()
{
    QTest::addColumn<int>("watchdogMs");
    QTest::addColumn<int>("eventType");
    QTest::addColumn<int>("blockMs");
    QTest::addColumn<bool>("killed");

    QTest::newRow("idle loop kept by its heartbeat") << patientWatchdogMs << int(QEvent::None) << 0 << false;
    QTest::newRow("blocked loop") << shortWatchdogMs << int(QEvent::None) << untilKilled << true;
    QTest::newRow("blocked loop with keep-alive events")
        << patientWatchdogMs << int(MiscCommon::keepAliveEventType()) << 2 * patientWatchdogMs << false;
    QTest::newRow("blocked loop with other custom events")
        << shortWatchdogMs << int(QEvent::User + 101) << untilKilled << true;
}

void TestKillableThread::watchdog()
{
    QFETCH(int, watchdogMs);
    QFETCH(int, eventType);
    QFETCH(int, blockMs);
    QFETCH(bool, killed);

    MessageRecorder recorder;
    WatchedThread watched(watchdogMs);
    KillableThread &thread = watched.thread;
    QSignalSpy &done = watched.done;
    std::atomic<bool> workEnded { false };
    watched.start([&] {
        blockLoop(&thread, QEvent::Type(eventType), blockMs);
        workEnded = true;
    });

    if (killed) {
        QVERIFY(done.wait(10000));
        QVERIFY(thread.wait(1000));
        QVERIFY(!workEnded);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(workEnded, 10000);
        // Past two watchdog intervals with the loop idle again.
        QTest::qWait(2 * watchdogMs);
        QCOMPARE(done.count(), 0);
        thread.quit();
        QVERIFY(thread.wait(5000));
    }
    QCOMPARE(done.count(), 1);
    QCOMPARE(recorder.lines("default").count("critical: " + killing), killed ? 1 : 0);
    QCOMPARE(recorder.lines("default").count("critical: " + notKilled), 0);
}

void TestKillableThread::threadIgnoringTermination()
{
    MessageRecorder recorder;
    WatchedThread watched(100);
    KillableThread &thread = watched.thread;
    QSignalSpy &done = watched.done;
    std::atomic<bool> workEnded { false };
    QSemaphore terminationOff;
    watched.start([&] {
        TerminationSwitch::setTerminationEnabled(false);
        terminationOff.release();
        // Blocked until the watchdog has given up waiting, however late a loaded machine runs it.
        QDeadlineTimer deadline(30000);
        while (!recorder.lines("default").contains("critical: " + notKilled) && !deadline.hasExpired())
            QThread::msleep(10);
        // The pending termination takes effect here.
        TerminationSwitch::setTerminationEnabled(true);
        workEnded = true;
    });

    // The watchdog is armed by an event queued to this thread, so it cannot fire before
    // this loop runs; holding the loop back until the work has switched termination off
    // keeps a late-scheduled worker from being killed before the case is set up.
    QVERIFY(terminationOff.tryAcquire(1, 30000));
    QVERIFY(done.wait(30000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(recorder.lines("default").count("critical: " + killing), 1);
    QCOMPARE(recorder.lines("default").count("critical: " + notKilled), 1);
    QVERIFY(thread.wait(5000));
    QVERIFY(!workEnded);
}

// Last: when it fails, this thread's loop stays deaf for whatever would run after it.
void TestKillableThread::loopStillWokenAfterKillDuringPost()
{
    MessageRecorder recorder;
    WatchedThread watched(100);
    QObject receiver;
    watched.start([&] {
        // Spins without a cancellation point, so the kill requested meanwhile takes
        // effect at the first one: inside the post's wake-up of this thread.
        while (recorder.count("default", killing) == 0) { }
        QDeadlineTimer killRequested(50);
        while (!killRequested.hasExpired()) { }
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QThread::msleep(10000);
    });
    QVERIFY(watched.done.wait(30000));
    QVERIFY(watched.thread.wait(5000));
    QCOMPARE(recorder.count("default", killing), 1);

    // Posted from another thread once this loop has gone to sleep waiting for it.
    QObject target;
    QSignalSpy woken(&target, &QObject::objectNameChanged);
    std::unique_ptr<QThread> poster(QThread::create([&target] {
        QThread::msleep(200);
        QMetaObject::invokeMethod(&target, [&target] { target.setObjectName("woken"); });
    }));
    poster->start();
    QVERIFY(woken.wait(10000));
    QVERIFY(poster->wait(5000));
}

QTEST_GUILESS_MAIN(TestKillableThread)
#include "tst_killablethread.moc"
