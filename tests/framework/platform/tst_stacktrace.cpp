/*
 * Captures the call stack through vxCaptureHere and resolves each frame with the platform symbol
 * lookup, which initTestCase must set up first. The helper is extern "C" and never inlined, so it
 * has a frame of its own under an unmangled name. The tests check the names found, their order,
 * the frame limit and an address that has no symbol.
 */
#include "framework/platform/stacktrace.h"

#include <QTest>

extern "C" __attribute__((noinline)) int vxCaptureHere(void **frames, int maxFrames)
{
    const int count = Platform::captureStackBackTrace(frames, maxFrames);
    asm volatile("" ::: "memory"); // keeps this frame from becoming a tail call
    return count;
}

class TestStackTrace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesTheCallers();
    void limitsTheFrames();
    void unknownAddress();
};

void TestStackTrace::initTestCase() { QVERIFY(Platform::initSymbols()); }

void TestStackTrace::namesTheCallers()
{
    void *frames[Platform::MaxStackFrames];
    const int count = vxCaptureHere(frames, Platform::MaxStackFrames);
    QVERIFY(count >= 3);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        Platform::SymbolInfo symbol;
        // Frames that resolve to no symbol are skipped rather than failing the test.
        if (!Platform::symbolFromAddress(frames[i], &symbol))
            continue;
        names << QString::fromStdString(symbol.name);
        // A resolved symbol starts at or below the frame's address.
        QVERIFY(symbol.address <= reinterpret_cast<std::uint64_t>(frames[i]));
    }
    QVERIFY2(names.contains(QLatin1String("vxCaptureHere")), qPrintable(names.join('\n')));
    // Demangled, with the argument list.
    QVERIFY2(names.contains(QLatin1String("TestStackTrace::namesTheCallers()")),
             qPrintable(names.join('\n')));
    // Inner frames come first, so the helper precedes its caller.
    QVERIFY(names.indexOf(QLatin1String("vxCaptureHere"))
            < names.indexOf(QLatin1String("TestStackTrace::namesTheCallers()")));
}

void TestStackTrace::limitsTheFrames()
{
    void *frames[2];
    // The count stops at maxFrames even though the stack is deeper.
    QCOMPARE(vxCaptureHere(frames, 2), 2);
}

void TestStackTrace::unknownAddress()
{
    Platform::SymbolInfo symbol;
    // An address this close to zero lies in no loaded module.
    QVERIFY(!Platform::symbolFromAddress(reinterpret_cast<void *>(0x10), &symbol));
}

QTEST_GUILESS_MAIN(TestStackTrace)
#include "tst_stacktrace.moc"
