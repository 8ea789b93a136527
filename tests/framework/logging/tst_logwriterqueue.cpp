// The hand-over of records to the log writer thread, with a plain thread as the writer and a backend
// that records what reaches it.
#include "framework/logging/loggingbackend.h"
#include "framework/logging/logwriterqueue.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// Generous: only a lost wake-up or a writer that never finishes takes this long.
constexpr int stuckMs = 10000;

// Records every message and the thread that wrote it; read by the test only after the queue said
// the records are written. With a gate, the first record waits for it to open.
class RecordingBackend : public LoggingBackend
{
public:
    void writeLog(const LoggerCore::LogMessage &message) override
    {
        if (gate && messages.empty()) {
            entered.release();
            gate->acquire();
        }
        messages.push_back(message.message);
        threads.push_back(std::this_thread::get_id());
    }

    QSemaphore *gate = nullptr;
    QSemaphore entered;
    std::vector<QString> messages;
    std::vector<std::thread::id> threads;
};

// The writer thread's loop, as its event dispatcher runs it, until stopped.
class Writer
{
public:
    explicit Writer(LogWriterQueue &queue)
        : m_queue(queue)
        , m_thread([this] {
            while (!m_stop.load()) {
                m_queue.writeQueued();
                m_queue.takePostedEventsDue();
                m_queue.waitForWork();
            }
        })
    { }
    ~Writer()
    {
        m_stop.store(true);
        m_queue.interrupt();
        m_thread.join();
    }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    LogWriterQueue &m_queue;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

LoggerCore::LogMessage record(const QString &text)
{
    LoggerCore::LogMessage m;
    m.message = text;
    return m;
}

} // namespace

class tst_LogWriterQueue : public QObject
{
    Q_OBJECT

private slots:
    void recordsFromSeveralThreadsInOrder();
    void sleepingWriterWakesForEachRecord();
    void boundedWaitGivesUpOnABusyWriter();
    void waitForWorkEnds_data();
    void waitForWorkEnds();
    void postedEventsAfterEarlierRecords();
};

void tst_LogWriterQueue::recordsFromSeveralThreadsInOrder()
{
    const int producers = 4;
    const int count = 2000;
    LogWriterQueue queue;
    RecordingBackend backend;
    Writer writer(queue);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < count; ++i)
                queue.enqueue(&backend, record(QStringLiteral("%1 %2").arg(p).arg(i)));
        });
    }
    for (std::thread &t : threads)
        t.join();
    QVERIFY(queue.waitUntilWritten(stuckMs));
    QVERIFY(!queue.hasUnwritten());

    QCOMPARE(int(backend.messages.size()), producers * count);
    std::vector<int> next(producers, 0);
    for (size_t i = 0; i < backend.messages.size(); ++i) {
        const QStringList parts = backend.messages[i].split(QLatin1Char(' '));
        const int p = parts.at(0).toInt();
        QCOMPARE(parts.at(1).toInt(), next[p]);
        ++next[p];
        QVERIFY(backend.threads[i] == writer.id());
    }
}

// Each record comes when the writer has just finished the one before, so that it is often asleep.
void tst_LogWriterQueue::sleepingWriterWakesForEachRecord()
{
    LogWriterQueue queue;
    RecordingBackend backend;
    Writer writer(queue);
    for (int i = 0; i < 300; ++i) {
        queue.enqueue(&backend, record(QString::number(i)));
        QVERIFY2(queue.waitUntilWritten(stuckMs), qPrintable(QStringLiteral("record %1").arg(i)));
    }
    QCOMPARE(int(backend.messages.size()), 300);
}

void tst_LogWriterQueue::boundedWaitGivesUpOnABusyWriter()
{
    LogWriterQueue queue;
    RecordingBackend backend;
    QSemaphore gate;
    backend.gate = &gate;
    Writer writer(queue);
    // Opened before the writer is stopped also when a check fails.
    const auto openGate = qScopeGuard([&] { gate.release(); });
    queue.enqueue(&backend, record(QStringLiteral("held")));
    queue.enqueue(&backend, record(QStringLiteral("behind it")));
    QVERIFY(backend.entered.tryAcquire(1, stuckMs));

    QVERIFY(queue.hasUnwritten());
    QVERIFY(!queue.waitUntilWritten(0));
    QVERIFY(!queue.waitUntilWritten(50));
    gate.release();
    QVERIFY(queue.waitUntilWritten(-1));
    QVERIFY(queue.waitUntilWritten(0));
    QCOMPARE(backend.messages,
             (std::vector<QString> { QStringLiteral("held"), QStringLiteral("behind it") }));
}

void tst_LogWriterQueue::waitForWorkEnds_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("record") << QStringLiteral("record");
    QTest::newRow("wake-up") << QStringLiteral("wake-up");
    QTest::newRow("interrupt") << QStringLiteral("interrupt");
}

// The cause may come before the writer sleeps or while it does; either way the wait ends.
void tst_LogWriterQueue::waitForWorkEnds()
{
    QFETCH(QString, cause);
    LogWriterQueue queue;
    RecordingBackend backend;
    QVERIFY(queue.takePostedEventsDue());
    for (int round = 0; round < 50; ++round) {
        std::packaged_task<void()> sleep([&] { queue.waitForWork(); });
        std::future<void> woken = sleep.get_future();
        std::thread writer(std::move(sleep));
        if (cause == QLatin1String("record"))
            queue.enqueue(&backend, record(QStringLiteral("r")));
        else if (cause == QLatin1String("wake-up"))
            queue.wakeUp();
        else
            queue.interrupt();
        const bool ended = woken.wait_for(std::chrono::milliseconds(stuckMs)) == std::future_status::ready;
        if (!ended)
            queue.interrupt();
        writer.join();
        QVERIFY2(ended, qPrintable(QStringLiteral("round %1").arg(round)));
        queue.writeQueued();
        queue.takePostedEventsDue();
    }
}

// An event posted to the writer is due only once the records queued before it are written.
void tst_LogWriterQueue::postedEventsAfterEarlierRecords()
{
    LogWriterQueue queue;
    RecordingBackend backend;
    // Events may wait from before the writer ran.
    QVERIFY(queue.takePostedEventsDue());
    QVERIFY(!queue.takePostedEventsDue());

    queue.enqueue(&backend, record(QStringLiteral("before the event")));
    queue.wakeUp();
    queue.enqueue(&backend, record(QStringLiteral("after the event")));
    QVERIFY(!queue.takePostedEventsDue());
    queue.writeQueued();
    QCOMPARE(int(backend.messages.size()), 2);
    QVERIFY(queue.takePostedEventsDue());
    QVERIFY(!queue.takePostedEventsDue());
}

QTEST_GUILESS_MAIN(tst_LogWriterQueue)
#include "tst_logwriterqueue.moc"
