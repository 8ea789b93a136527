#include "tools/deskhand/mainwindowcontrol.h"

#include "tests/support/helperprocess.h"
#include "tests/support/stdoutcapture.h"
#include "tests/support/testdisplay.h"
#include "tests/tools/deskhand/windowownerprocess.h"
#include "tests/tools/deskhand/x11probe.h"

#include <QTest>

#include <memory>

namespace {

// Refuses every move with a fixed error, as the system does for a window of a higher integrity level.
class RefusingWindowManager : public Platform::WindowManager
{
public:
    void enumWindows(Platform::EnumWindowsProc proc, void *param) override { proc(7, param); }
    std::uint32_t windowProcessId(Platform::WindowHandle) override { return 42; }
    Platform::WindowHandle windowOwner(Platform::WindowHandle) override { return 0; }
    bool isWindowVisible(Platform::WindowHandle) override { return true; }
    bool setForegroundWindow(Platform::WindowHandle) override
    {
        ++foregroundCalls;
        return true;
    }
    bool setWindowPosition(Platform::WindowHandle, Platform::ZOrderBand, int, int, int, int,
                           unsigned) override
    {
        return false;
    }
    bool restoreWindow(Platform::WindowHandle) override { return true; }
    std::uint32_t lastError() const override { return 5; }

    int foregroundCalls = 0;
};

const QString above = QStringLiteral("_NET_WM_STATE_ABOVE");

} // namespace

class TestMainWindowControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void choosesMainWindow_data();
    void choosesMainWindow();
    void noMainWindow_data();
    void noMainWindow();
    void setPositionChangesBand_data();
    void setPositionChangesBand();
    void makeTopmost();
    void placeOnForeground();
    void restoreIconicWindow();
    void refusedMoveStillTrue();
    void zeroSizeRefused();

private:
    std::unique_ptr<TestDisplay> m_display;
};

void TestMainWindowControl::initTestCase()
{
    m_display = std::make_unique<TestDisplay>();
    QVERIFY2(m_display->isValid(), qPrintable(m_display->errorString()));
    qputenv("DISPLAY", m_display->display().toLatin1());
}

void TestMainWindowControl::choosesMainWindow_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("expected");

    QTest::newRow("one visible") << QStringList { "visible" } << 0;
    QTest::newRow("hidden and owned passed over") << QStringList { "hidden", "visible", "owned" } << 1;
    QTest::newRow("upper of two visible") << QStringList { "visible", "visible" } << 1;
    QTest::newRow("iconic counts as visible") << QStringList { "iconic" } << 0;
}

void TestMainWindowControl::choosesMainWindow()
{
    QFETCH(QStringList, kinds);
    QFETCH(int, expected);
    WindowOwnerProcess owner(kinds);
    QVERIFY(owner.isReady(kinds.size()));

    StdoutCapture out;
    QVERIFY(MainWindowControl::setPosition(owner.pid(), false, false, 200, 150, 640, 480));
    QCOMPARE(out.text(), QByteArray());

    X11Probe probe;
    for (int i = 0; i < kinds.size(); ++i) {
        const bool moved = probe.geometry(owner.window(i)) == QRect(200, 150, 640, 480);
        QCOMPARE(moved, i == expected);
    }
}

void TestMainWindowControl::noMainWindow_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<qint64>("pid");

    QTest::newRow("only hidden and owned") << QStringList { "hidden", "owned" } << qint64(-1);
    QTest::newRow("pid 0") << QStringList() << qint64(0);
    QTest::newRow("pid 0 beside a window without a pid") << QStringList { "nopid" } << qint64(0);
    QTest::newRow("negative pid") << QStringList() << qint64(-5);
    QTest::newRow("no such process") << QStringList() << qint64(999999);
}

void TestMainWindowControl::noMainWindow()
{
    QFETCH(QStringList, kinds);
    QFETCH(qint64, pid);
    std::unique_ptr<WindowOwnerProcess> owner;
    if (!kinds.isEmpty()) {
        owner = std::make_unique<WindowOwnerProcess>(kinds);
        QVERIFY(owner->isReady(kinds.size()));
    }
    if (pid == -1)
        pid = owner->pid();
    const auto wirePid = static_cast<std::uint32_t>(pid);
    const QByteArray line
        = "Failed to create handle to the main window of process " + QByteArray::number(pid) + '\n';

    StdoutCapture out;
    QVERIFY(!MainWindowControl::setPosition(wirePid, true, false, 0, 0, 10, 10));
    QVERIFY(!MainWindowControl::makeTopmost(wirePid));
    QVERIFY(!MainWindowControl::placeOnForeground(wirePid));
    QVERIFY(!MainWindowControl::restore(wirePid));
    QCOMPARE(out.text(), line + line + line + line);
}

void TestMainWindowControl::setPositionChangesBand_data()
{
    QTest::addColumn<bool>("fullscreen");
    QTest::newRow("fullscreen false") << false;
    QTest::newRow("fullscreen true has no effect") << true;
}

void TestMainWindowControl::setPositionChangesBand()
{
    QFETCH(bool, fullscreen);
    WindowOwnerProcess owner({ "visible", "visible" });
    WindowOwnerProcess other({ "visible" });
    QVERIFY(owner.isReady(2) && other.isReady(1));
    X11Probe probe;

    QVERIFY(MainWindowControl::setPosition(owner.pid(), true, fullscreen, 5, 6, 300, 200));
    const std::uint32_t main = owner.window(1);
    QCOMPARE(probe.geometry(main), QRect(5, 6, 300, 200));
    QVERIFY(probe.hasNetWmState(main, above));
    QCOMPARE(probe.topmostWindow(), main);
    QCOMPARE(probe.focusWindow(), main);

    QVERIFY(MainWindowControl::setPosition(owner.pid(), false, fullscreen, 50, 60, 320, 240));
    QCOMPARE(probe.geometry(main), QRect(50, 60, 320, 240));
    QVERIFY(!probe.hasNetWmState(main, above));
}

void TestMainWindowControl::makeTopmost()
{
    WindowOwnerProcess owner({ "visible" });
    WindowOwnerProcess other({ "visible" });
    QVERIFY(owner.isReady(1) && other.isReady(1));
    X11Probe probe;
    const QRect before = probe.geometry(owner.window(0));

    QVERIFY(MainWindowControl::makeTopmost(owner.pid()));
    QVERIFY(probe.hasNetWmState(owner.window(0), above));
    QCOMPARE(probe.topmostWindow(), owner.window(0));
    QCOMPARE(probe.geometry(owner.window(0)), before);
}

void TestMainWindowControl::placeOnForeground()
{
    WindowOwnerProcess owner({ "visible" });
    WindowOwnerProcess other({ "visible" });
    QVERIFY(owner.isReady(1) && other.isReady(1));
    X11Probe probe;

    QVERIFY(MainWindowControl::placeOnForeground(owner.pid()));
    QCOMPARE(probe.focusWindow(), owner.window(0));
    QCOMPARE(probe.topmostWindow(), owner.window(0));
    QVERIFY(!probe.hasNetWmState(owner.window(0), above));
}

void TestMainWindowControl::restoreIconicWindow()
{
    WindowOwnerProcess owner({ "iconic" });
    QVERIFY(owner.isReady(1));
    X11Probe probe;
    QVERIFY(!probe.isViewable(owner.window(0)));

    QVERIFY(MainWindowControl::restore(owner.pid()));
    QVERIFY(probe.isViewable(owner.window(0)));
    QCOMPARE(probe.icccmState(owner.window(0)), 1u);
}

void TestMainWindowControl::refusedMoveStillTrue()
{
    auto refusing = std::make_unique<RefusingWindowManager>();
    RefusingWindowManager *manager = refusing.get();
    Platform::setWindowManager(std::move(refusing));
    bool result;
    QByteArray text;
    {
        StdoutCapture out;
        result = MainWindowControl::setPosition(42, false, false, 1, 2, 3, 4);
        text = out.text();
    }
    const int foregroundCalls = manager->foregroundCalls;
    Platform::setWindowManager(nullptr);

    QVERIFY(result);
    QCOMPARE(text, QByteArray("Failed to set window position, error 5\n"));
    QCOMPARE(foregroundCalls, 0);
}

void TestMainWindowControl::zeroSizeRefused()
{
    WindowOwnerProcess owner({ "visible" });
    QVERIFY(owner.isReady(1));
    X11Probe probe;
    const QRect before = probe.geometry(owner.window(0));

    StdoutCapture out;
    QVERIFY(MainWindowControl::setPosition(owner.pid(), false, false, 1, 2, 0, 100));
    QCOMPARE(out.text(), QByteArray("Failed to set window position, error 2\n"));
    QCOMPARE(probe.geometry(owner.window(0)), before);
}

QTEST_GUILESS_MAIN(TestMainWindowControl)
#include "tst_mainwindowcontrol.moc"
