#include "framework/platform/processortimes.h"

#include <QElapsedTimer>
#include <QTest>

#include <sched.h>
#include <unistd.h>

namespace {

// Keeps the calling thread on its processor until the time is up.
void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    for (volatile unsigned n = 0; timer.elapsed() < milliseconds; ++n) { }
}

} // namespace

// The processor times read from the kernel's accounting, against a busy thread the test controls.
class TestProcessorTimes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsAllowedProcessorsOnly();
    void busyProcessorIsNotIdle();
    void cleanup();

private:
    cpu_set_t m_saved {};
    bool m_pinned = false;
    int pinToOneProcessor();
};

// Pins the test's thread to the first processor it may use; that processor's number.
int TestProcessorTimes::pinToOneProcessor()
{
    if (sched_getaffinity(0, sizeof(m_saved), &m_saved) != 0)
        return -1;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &m_saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    m_pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
    return m_pinned ? first : -1;
}

void TestProcessorTimes::cleanup()
{
    if (m_pinned)
        sched_setaffinity(0, sizeof(m_saved), &m_saved);
    m_pinned = false;
}

void TestProcessorTimes::countsAllowedProcessorsOnly()
{
    const Platform::ProcessorTimes all = Platform::processorTimes();
    cpu_set_t allowed;
    QCOMPARE(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    QCOMPARE(all.processors, CPU_COUNT(&allowed));
    QVERIFY(all.idle < all.total);

    QVERIFY(pinToOneProcessor() >= 0);
    const Platform::ProcessorTimes begin = Platform::processorTimes();
    QElapsedTimer wall;
    wall.start();
    spin(300);
    const Platform::ProcessorTimes end = Platform::processorTimes();
    const double elapsed = double(wall.nsecsElapsed());
    QCOMPARE(end.processors, 1);
    // One processor's worth of time, not that of every processor of the machine; the kernel's
    // counters step in ticks of 10 ms.
    const double counted = double(end.total - begin.total);
    QVERIFY2(counted > elapsed * 0.7 && counted < elapsed * 1.3,
             qPrintable(QStringLiteral("%1 ns counted in %2 ns").arg(counted).arg(elapsed)));
}

// The pinned thread keeps its processor busy: that processor is not idle, and the time is ours.
void TestProcessorTimes::busyProcessorIsNotIdle()
{
    QVERIFY(pinToOneProcessor() >= 0);
    const Platform::ProcessorTimes begin = Platform::processorTimes();
    spin(300);
    const Platform::ProcessorTimes end = Platform::processorTimes();
    const std::uint64_t counted = end.total - begin.total;
    const std::uint64_t tick = 1000000000u / std::uint64_t(sysconf(_SC_CLK_TCK));
    QVERIFY2(end.idle - begin.idle <= 2 * tick,
             qPrintable(QStringLiteral("%1 of %2 ns idle").arg(end.idle - begin.idle).arg(counted)));
    QVERIFY(end.ownProcess - begin.ownProcess > 0);
    QVERIFY(end.ownProcess - begin.ownProcess <= counted + 2 * tick);
}

QTEST_GUILESS_MAIN(TestProcessorTimes)
#include "tst_processortimes.moc"
