#include "framework/platform/descriptor_linux_p.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

using Platform::Descriptor;

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

enum class Handover { MoveConstruct, MoveAssignOverEmpty, MoveAssignOverOpen };

// The owner that source's descriptor is handed over to; previous is the descriptor that owner
// held before, -1 for none.
Descriptor handedOver(Handover handover, Descriptor &source, int &previous)
{
    if (handover == Handover::MoveConstruct)
        return Descriptor(std::move(source));
    Descriptor target(handover == Handover::MoveAssignOverOpen ? openNull() : -1);
    previous = target.fd();
    target = std::move(source);
    return target;
}

} // namespace

Q_DECLARE_METATYPE(Handover)

// Every descriptor has exactly one owner, which closes it once: a handover neither leaks the
// descriptor held before nor leaves the source able to close what it gave away.
class TestDescriptor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handoverKeepsOneOwner_data();
    void handoverKeepsOneOwner();
    void selfMoveKeepsTheDescriptor();
    void resetClosesTheDescriptorHeld();
    void releaseHandsOverWithoutClosing();
    void closingKeepsErrno();
};

void TestDescriptor::handoverKeepsOneOwner_data()
{
    QTest::addColumn<Handover>("handover");
    QTest::newRow("moved into a new owner") << Handover::MoveConstruct;
    QTest::newRow("moved over an empty owner") << Handover::MoveAssignOverEmpty;
    QTest::newRow("moved over an open owner") << Handover::MoveAssignOverOpen;
}

void TestDescriptor::handoverKeepsOneOwner()
{
    QFETCH(Handover, handover);
    const int fd = openNull();
    QVERIFY(fd >= 0);
    {
        Descriptor source(fd);
        int previous = -1;
        const Descriptor target = handedOver(handover, source, previous);
        if (handover == Handover::MoveAssignOverOpen) {
            QVERIFY(previous >= 0 && previous != fd);
            QVERIFY(!isOpen(previous));
        }
        QCOMPARE(source.fd(), -1);
        QVERIFY(!source.isOpen());
        QCOMPARE(target.fd(), fd);
        source.reset();
        QVERIFY(isOpen(fd));
    }
    QVERIFY(!isOpen(fd));
}

void TestDescriptor::selfMoveKeepsTheDescriptor()
{
    const int fd = openNull();
    QVERIFY(fd >= 0);
    Descriptor descriptor(fd);
    Descriptor &alias = descriptor;
    descriptor = std::move(alias);
    QCOMPARE(descriptor.fd(), fd);
    QVERIFY(isOpen(fd));
}

void TestDescriptor::resetClosesTheDescriptorHeld()
{
    const int first = openNull();
    const int second = openNull();
    QVERIFY(first >= 0 && second >= 0);
    Descriptor descriptor(first);
    descriptor.reset(second);
    QVERIFY(!isOpen(first));
    QVERIFY(isOpen(second));
    descriptor.reset();
    QVERIFY(!isOpen(second));
    QVERIFY(!descriptor.isOpen());
}

void TestDescriptor::releaseHandsOverWithoutClosing()
{
    const int fd = openNull();
    QVERIFY(fd >= 0);
    {
        Descriptor descriptor(fd);
        QCOMPARE(descriptor.release(), fd);
        QCOMPARE(descriptor.fd(), -1);
    }
    QVERIFY(isOpen(fd));
    ::close(fd);
}

// A failed call's errno is read after the descriptors opened on the way have gone, even where
// closing one fails itself (here: a number beyond the process's limit, which names nothing).
void TestDescriptor::closingKeepsErrno()
{
    {
        const Descriptor descriptor(int(::sysconf(_SC_OPEN_MAX)));
        errno = ELOOP;
    }
    QCOMPARE(errno, ELOOP);
}

QTEST_GUILESS_MAIN(TestDescriptor)
#include "tst_descriptor.moc"
