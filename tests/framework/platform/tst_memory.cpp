#include "framework/platform/memory.h"

#include "tests/support/childcase.h"

#include <QCoreApplication>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

// The end of the program's data, where the main thread's heap begins.
extern "C" char _end;

namespace {

const std::size_t largeBlock = 8u * 1024 * 1024;

// In the child: starts a thread that allocates (and so gets its heap), prepares the heap as the
// capture does, then prints whether a large block that the thread allocates now lies in the main
// thread's heap, the one that grows by moving the program's break (after its data, below the break).
int printWhereThreadAllocates(bool shared)
{
    if (shared && !Platform::shareHeapWithNewThreads())
        return 2;
    std::promise<void> started, reserved;
    void *small = nullptr;
    void *block = nullptr;
    std::thread thread([&] {
        small = std::malloc(64);
        started.set_value();
        reserved.get_future().wait();
        block = std::malloc(largeBlock);
    });
    started.get_future().wait();
    Platform::reserveLargeBlockHeap(4 * largeBlock);
    reserved.set_value();
    thread.join();
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const bool inMainHeap = address > reinterpret_cast<std::uintptr_t>(&_end)
        && address < reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::printf("%s\n", inMainHeap ? "main heap" : "elsewhere");
    std::free(block);
    std::free(small);
    return 0;
}

} // namespace

class TestMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newThreadsAllocateFromMainHeap_data();
    void newThreadsAllocateFromMainHeap();
    void discardPages_data();
    void discardPages();
};

void TestMemory::newThreadsAllocateFromMainHeap_data()
{
    QTest::addColumn<QString>("childCase");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("shared") << QStringLiteral("shared") << QByteArray("main heap\n");
    // Shows that the check tells the two apart: by default a thread has a heap of its own.
    QTest::newRow("not shared") << QStringLiteral("separate") << QByteArray("elsewhere\n");
}

void TestMemory::newThreadsAllocateFromMainHeap()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizer's allocator takes the place of the heaps");
#endif
    QFETCH(QString, childCase);
    QFETCH(QByteArray, expected);
    // A child of its own: the choice holds for the whole process and for threads not yet started.
    const TestSession::Result result
        = TestSupport::runChildCase(childCase, QProcessEnvironment::systemEnvironment());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, expected);
}

void TestMemory::discardPages_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("discarded");
    QTest::addColumn<QList<int>>("emptyPages");

    const int page = int(sysconf(_SC_PAGESIZE));
    QTest::newRow("whole pages") << page << 3 * page << true << QList<int> { 1, 2, 3 };
    // Only what lies wholly within the range goes: the rest of a page the range begins or ends in
    // may still be someone else's.
    QTest::newRow("parts of pages at both ends") << page + 100 << 3 * page << true << QList<int> { 2, 3 };
    QTest::newRow("less than a page") << page + 100 << page << false << QList<int> {};
}

// The pages given back read as zeros, the others keep what was written to them.
void TestMemory::discardPages()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(bool, discarded);
    QFETCH(QList<int>, emptyPages);

    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t length = 6 * page;
    auto *memory = static_cast<unsigned char *>(
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    QVERIFY(memory != MAP_FAILED);
    std::memset(memory, 0x5a, length);

    QCOMPARE(Platform::discardPages(memory + offset, std::size_t(size)), discarded);
    for (int i = 0; i < 6; ++i) {
        const unsigned char expected = emptyPages.contains(i) ? 0 : 0x5a;
        QVERIFY2(memory[i * page] == expected && memory[(i + 1) * page - 1] == expected,
                 qPrintable(QStringLiteral("page %1").arg(i)));
    }
    munmap(memory, length);
}

int main(int argc, char **argv)
{
    const QString child = TestSupport::childCase();
    if (!child.isEmpty())
        return printWhereThreadAllocates(child == QLatin1String("shared"));
    QCoreApplication app(argc, argv);
    TestMemory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_memory.moc"
