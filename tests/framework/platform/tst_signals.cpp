/*
 * Checks signal handler installation by running each case in a child process of this same
 * executable, because an installed handler stays for the whole process. The child registers
 * recordSignal for one framework signal, raises the matching native signal and polls until the
 * handler has stored the framework number. It then prints which thread ran the handler. The parent
 * reads the child's standard output, exit code and crash flag and checks them against the row.
 */
#include "framework/platform/signals.h"

#include "tests/support/childcase.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

// Each case installs handlers, which lasts for the whole process: it runs in a child.
class TestSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handled_data();
    void handled();
};

namespace {

// Written by the handler and read by waitForSignal, possibly on different threads, so it is
// atomic; zero means no signal has been handled yet.
std::atomic<int> received { 0 };
std::atomic<bool> onOtherThread { false };
// Set by the child before it installs the handler, so the handler can compare its own thread with
// it.
std::thread::id mainThread;

void recordSignal(int signal)
{
    onOtherThread = std::this_thread::get_id() != mainThread;
    // Flushed at once so the line reaches the parent even when a crash signal ends the process
    // right after the handler returns.
    std::printf("handled %d\n", signal);
    std::fflush(stdout);
    // Stored last, so waitForSignal can only return after the line above has been written.
    received = signal;
}

int waitForSignal()
{
    // Polls at most 1000 times with 10 ms sleeps, about 10 seconds in all, and returns 0 if no
    // signal arrived.
    for (int i = 0; i < 1000 && received == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return received;
}

int child(const QString &name)
{
    mainThread = std::this_thread::get_id();
    struct Case
    {
        const char *name;
        int framework;
        int native;
    };
    // Pairs each row name with the number the handler should receive and the native signal to
    // raise.
    const Case cases[] = { { "interrupt", Platform::SignalInterrupt, SIGINT },
                           { "terminate", Platform::SignalTerminate, SIGTERM },
                           { "abort", Platform::SignalAbort, SIGABRT },
                           { "segv", Platform::SignalSegmentationFault, SIGSEGV } };
    for (const Case &entry : cases) {
        if (name != QLatin1String(entry.name))
            continue;
        // The exit codes tell the parent which step failed: 2 for installing, 3 for a missing or
        // wrong signal, 4 for an unknown case name.
        if (!Platform::installSignalHandler(entry.framework, recordSignal))
            return 2;
        std::raise(entry.native);
        if (waitForSignal() != entry.framework)
            return 3;
        std::printf("other thread %d\n", onOtherThread.load() ? 1 : 0);
        return 0;
    }
    return 4;
}

} // namespace

void TestSignals::handled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("framework");
    QTest::addColumn<bool>("onWatcher");
    QTest::addColumn<int>("endsBy");
    QTest::newRow("interrupt") << QStringLiteral("interrupt") << Platform::SignalInterrupt << true << 0;
    QTest::newRow("terminate") << QStringLiteral("terminate") << Platform::SignalTerminate << true << 0;
    // endsBy is only compared with zero; any other value means the child must end by crashing.
    QTest::newRow("abort") << QStringLiteral("abort") << Platform::SignalAbort << false << int(SIGABRT);
    QTest::newRow("segmentation fault")
        << QStringLiteral("segv") << Platform::SignalSegmentationFault << false << int(SIGSEGV);
}

// Interrupt and terminate reach the handler on the watcher thread and the process goes on;
// a crash signal reaches it on the raising thread and then ends the process by its default.
void TestSignals::handled()
{
    QFETCH(QString, name);
    QFETCH(int, framework);
    QFETCH(bool, onWatcher);
    QFETCH(int, endsBy);
    const TestSession::Result result
        = TestSupport::runChildCase(name, QProcessEnvironment::systemEnvironment());
    QVERIFY(result.finished);
    QVERIFY2(result.standardOutput.contains("handled " + QByteArray::number(framework) + '\n'),
             result.standardOutput.constData());
    if (endsBy == 0) {
        QVERIFY(!result.crashed);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.standardOutput.contains(onWatcher ? "other thread 1" : "other thread 0"));
    } else {
        QVERIFY(result.crashed);
        QVERIFY(!result.standardOutput.contains("other thread"));
    }
}

int main(int argc, char **argv)
{
    // A child run goes straight to its case, without a QCoreApplication or a test run.
    if (!TestSupport::childCase().isEmpty())
        return child(TestSupport::childCase());
    QCoreApplication app(argc, argv);
    TestSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signals.moc"
