/*
 * Tests SharedRefCounter. Each increment or decrement moves the count by one and emits
 * concurrentDownloadsChanged with the new value, and the count may go below zero. Under concurrent
 * calls from several threads, each call emits its own distinct value on the calling thread, and no
 * value is lost or repeated.
 */
#include "framework/thread/sharedrefcounter.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <numeric>

class TestSharedRefCounter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdByType();
    void sequence_data();
    void sequence();
    void concurrentCalls_data();
    void concurrentCalls();
};

void TestSharedRefCounter::createdByType()
{
    const QMetaType type = QMetaType::fromName("SharedRefCounter*");
    QVERIFY(type.isValid());
    QVERIFY(type.metaObject());
    std::unique_ptr<QObject> object(type.metaObject()->newInstance());
    auto *counter = qobject_cast<SharedRefCounter *>(object.get());
    QVERIFY(counter);
    QCOMPARE(counter->count(), 0);
}

void TestSharedRefCounter::sequence_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QList<int>>("emitted");

    QTest::newRow("decrement from zero") << "-" << QList<int> { -1 };
    QTest::newRow("increment twice") << "++" << QList<int> { 1, 2 };
    // Traced: 0 → -1 → -2 → -1 → 0, one emission per call.
    QTest::newRow("below zero and back") << "--++" << QList<int> { -1, -2, -1, 0 };
}

void TestSharedRefCounter::sequence()
{
    QFETCH(QString, calls);
    QFETCH(QList<int>, emitted);

    SharedRefCounter counter;
    // The spy records emissions in order; each entry holds the new count as its first argument.
    QSignalSpy spy(&counter, &SharedRefCounter::concurrentDownloadsChanged);
    for (QChar call : calls)
        call == '+' ? counter.increment() : counter.decrement();
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toInt();
    QCOMPARE(values, emitted);
    // Every row makes at least one call, so last() is never taken on an empty list.
    QCOMPARE(counter.count(), emitted.last());
}

void TestSharedRefCounter::concurrentCalls_data()
{
    QTest::addColumn<bool>("up");
    QTest::newRow("increments") << true;
    QTest::newRow("decrements") << false;
}

void TestSharedRefCounter::concurrentCalls()
{
    QFETCH(bool, up);
    const int threads = 4;
    const int callsPerThread = 5000;
    const int total = threads * callsPerThread;

    SharedRefCounter counter;
    QMutex mutex;
    QMap<QThread *, QList<int>> emitted;
    // A direct connection runs the slot on the emitting worker thread, so currentThread()
    // identifies which worker made the call. The mutex is needed because all four workers write to
    // the map at once.
    connect(
        &counter, &SharedRefCounter::concurrentDownloadsChanged, &counter,
        [&](int value) {
            QMutexLocker lock(&mutex);
            emitted[QThread::currentThread()] << value;
        },
        Qt::DirectConnection);

    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back(QThread::create([&] {
            for (int call = 0; call < callsPerThread; ++call)
                up ? counter.increment() : counter.decrement();
        }));
    }
    // All workers are created first and then started together, so their calls overlap as much as
    // possible.
    for (auto &worker : workers)
        worker->start();
    for (auto &worker : workers)
        QVERIFY(worker->wait(30000));

    // 4 threads × 5000 calls gives 20000, or -20000 for decrements.
    QCOMPARE(counter.count(), up ? total : -total);
    // Each call produced its own value, in the calling thread: together they are
    // every value between the start and the end exactly once.
    QList<int> all;
    for (auto &worker : workers) {
        // Each worker must have received exactly one emission per call it made.
        QCOMPARE(emitted.value(worker.get()).size(), callsPerThread);
        all << emitted.value(worker.get());
    }
    std::sort(all.begin(), all.end());
    QList<int> expected(total);
    // Increments must yield 1 … 20000; decrements start at -20000 and run up to -1. Two calls that
    // saw the same count would show as a duplicate and a gap.
    std::iota(expected.begin(), expected.end(), up ? 1 : -total);
    QCOMPARE(all, expected);
}

QTEST_GUILESS_MAIN(TestSharedRefCounter)
#include "tst_sharedrefcounter.moc"
