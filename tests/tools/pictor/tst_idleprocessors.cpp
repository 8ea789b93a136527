/*
 * Checks IdleProcessors::between on hand-made pairs of processor-time samples. It also checks
 * IdleProcessors on a machine where two busy processes hold the only processors this thread may
 * run on. By the rows, the free processors over a stretch are idle time plus this process's own
 * time, measured in one processor's share of the total. That figure is rounded and kept between 1
 * and the processor count, and samples that cannot be compared give 1.
 */
#include "tools/pictor/idleprocessors.h"

#include "tests/support/helperprocess.h"

#include <QProcess>
#include <QTest>
#include <QThread>

#include <sched.h>

#include <memory>
#include <vector>

Q_DECLARE_METATYPE(Platform::ProcessorTimes)

namespace {

const std::uint64_t ms = 1000000;

// The arguments count milliseconds, and each one is scaled by ms into the structure's units.
Platform::ProcessorTimes sample(int processors, std::uint64_t idle, std::uint64_t total, std::uint64_t own)
{
    Platform::ProcessorTimes times;
    times.processors = processors;
    times.idle = idle * ms;
    times.total = total * ms;
    times.ownProcess = own * ms;
    return times;
}

} // namespace

class TestIdleProcessors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void between_data();
    void between();
    void busyStrangersLeaveOne();
};

void TestIdleProcessors::between_data()
{
    QTest::addColumn<Platform::ProcessorTimes>("begin");
    QTest::addColumn<Platform::ProcessorTimes>("end");
    QTest::addColumn<int>("expected");

    const Platform::ProcessorTimes start = sample(8, 5000, 9000, 20);
    // 100 ms on each of 8 processors after start.
    QTest::newRow("idle machine, this process starting on one processor")
        << start << sample(8, 5000 + 700, 9800, 20 + 100) << 8;
    // Only 10 ms of own time out of one processor's 100 ms is a tenth of a processor, which still
    // counts as 1.
    QTest::newRow("every processor busy with others") << start << sample(8, 5000, 9800, 20 + 10) << 1;
    // 350 ms idle plus 100 ms own time make 450 of 800 ms, which is 4.5 processors, expected as 5.
    QTest::newRow("half of them free") << start << sample(8, 5000 + 350, 9800, 20 + 100) << 5;
    QTest::newRow("this process's own threads count as free")
        << start << sample(8, 5000, 9800, 20 + 300) << 3;
    // 800 ms idle plus 100 ms own time would be 9 processors, capped at the 8 there are.
    QTest::newRow("never more than the processors") << start << sample(8, 5000 + 800, 9800, 20 + 100) << 8;
    QTest::newRow("system could not tell") << Platform::ProcessorTimes() << Platform::ProcessorTimes() << 1;
    QTest::newRow("no time counted in between") << start << start << 1;
    QTest::newRow("processors changed in between") << start << sample(4, 5400, 9400, 120) << 1;
}

void TestIdleProcessors::between()
{
    QFETCH(Platform::ProcessorTimes, begin);
    QFETCH(Platform::ProcessorTimes, end);
    QFETCH(int, expected);
    QCOMPARE(IdleProcessors::between(begin, end), expected);
}

// Other processes keep both processors this thread may use busy while it sleeps: one is left for
// the encoder, not two.
void TestIdleProcessors::busyStrangersLeaveOne()
{
    cpu_set_t saved;
    QCOMPARE(sched_getaffinity(0, sizeof(saved), &saved), 0);
    if (CPU_COUNT(&saved) < 2)
        QSKIP("needs two processors");
    std::vector<int> two;
    // Takes the first two processors in the saved mask, one for each stranger.
    for (int cpu = 0; cpu < CPU_SETSIZE && two.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &saved))
            two.push_back(cpu);
    }
    std::vector<std::unique_ptr<QProcess>> strangers;
    for (int cpu : two) {
        auto stranger = std::make_unique<QProcess>();
        TestSupport::endWithParent(*stranger);
        stranger->start(QStringLiteral("sh"),
                        { QStringLiteral("-c"), QStringLiteral("while :; do :; done") });
        QVERIFY(stranger->waitForStarted());
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        // Pinning each stranger to its own processor keeps both processors busy at once.
        QCOMPARE(sched_setaffinity(pid_t(stranger->processId()), sizeof(one), &one), 0);
        strangers.push_back(std::move(stranger));
    }
    cpu_set_t both;
    CPU_ZERO(&both);
    CPU_SET(two[0], &both);
    CPU_SET(two[1], &both);
    // With pid 0 the mask applies to the calling thread, which can then run only on the two busy
    // processors.
    QCOMPARE(sched_setaffinity(0, sizeof(both), &both), 0);
    // Each stranger settles on its processor before the stretch begins.
    QThread::msleep(100);
    const IdleProcessors idle;
    QThread::msleep(300);
    const int count = idle.count();
    // The old mask and the strangers are restored before the check, so a wrong count does not
    // leave them in place.
    sched_setaffinity(0, sizeof(saved), &saved);
    for (const std::unique_ptr<QProcess> &stranger : strangers)
        TestSupport::stopProcess(*stranger);
    QCOMPARE(count, 1);
}

QTEST_GUILESS_MAIN(TestIdleProcessors)
#include "tst_idleprocessors.moc"
