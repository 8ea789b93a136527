/*
 * Checks MainWindowControl's four calls against real X windows made by helper processes. Each case
 * runs twice: once on a bare server and once on a second display with a window manager.
 * initTestCase starts both displays and the window manager, and init points DISPLAY at the current
 * row's display before every case. A case starts WindowOwnerProcess or xterm windows, waits until
 * they are ready and managed, makes the call with stdout captured, and polls X11Probe until the
 * change shows. One case installs a fake Platform::WindowManager to reach the path where moving
 * fails.
 */
#include "tools/deskhand/mainwindowcontrol.h"

#include "tests/support/helperprocess.h"
#include "tests/support/stdoutcapture.h"
#include "tests/support/testdisplay.h"
#include "tests/support/testwindowmanager.h"
#include "tests/tools/deskhand/clientprocess.h"
#include "tests/tools/deskhand/windowownerprocess.h"
#include "tests/tools/deskhand/x11probe.h"

#include <QTest>

#include <memory>

namespace {

// Refuses every move with a fixed error, as the system does for a window of a higher integrity level.
class RefusingWindowManager : public Platform::WindowManager
{
public:
    // Reports exactly one window, 7, which windowProcessId gives pid 42, windowOwner gives no
    // owner and isWindowVisible calls visible. So a call for pid 42 finds it as the main window
    // and goes on to setWindowPosition.
    void enumWindows(Platform::EnumWindowsProc proc, void *param) override { proc(7, param); }
    std::uint32_t windowProcessId(Platform::WindowHandle) override { return 42; }
    Platform::WindowHandle windowOwner(Platform::WindowHandle) override { return 0; }
    bool isWindowVisible(Platform::WindowHandle) override { return true; }
    bool setForegroundWindow(Platform::WindowHandle) override
    {
        ++foregroundCalls;
        return true;
    }
    // Every move fails, so the caller reads lastError and reports the value 5.
    bool setWindowPosition(Platform::WindowHandle, Platform::ZOrderBand, int, int, int, int,
                           unsigned) override
    {
        return false;
    }
    bool restoreWindow(Platform::WindowHandle) override { return true; }
    std::uint32_t lastError() const override { return 5; }

    // Counts setForegroundWindow calls, so the case can check that a failed move does not go on to
    // raise the window.
    int foregroundCalls = 0;
};

const QString above = QStringLiteral("_NET_WM_STATE_ABOVE");
const std::uint32_t normalState = X11Probe::NormalState;
const std::uint32_t iconicState = X11Probe::IconicState;

// The window a case acts on: one of the helper's kinds, or a real xterm (started minimised for
// "iconic").
class Subject
{
public:
    // For an xterm, "-e sleep 600" keeps the terminal open for the whole case. Only the "iconic"
    // kind adds -iconic, and every other kind gives a normal xterm. For the helper, the single
    // kind gives one window, so window(0) is the subject.
    Subject(bool xterm, const QString &kind)
    {
        if (xterm) {
            QStringList arguments { QStringLiteral("-geometry"), QStringLiteral("80x24+40+40") };
            if (kind == QLatin1String("iconic"))
                arguments.append(QStringLiteral("-iconic"));
            m_client = std::make_unique<ClientProcess>(
                QStringLiteral("xterm"),
                arguments
                    + QStringList { QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600") });
            pid = m_client->pid();
            window = m_client->window();
        } else {
            m_owner = std::make_unique<WindowOwnerProcess>(QStringList { kind });
            pid = m_owner->pid();
            window = m_owner->window(0);
        }
    }
    // Whichever process was started decides readiness; the helper must have printed exactly one
    // window id.
    bool isReady() const { return m_client ? m_client->isReady() : m_owner->isReady(1); }

    std::uint32_t pid = 0;
    std::uint32_t window = 0;

private:
    std::unique_ptr<ClientProcess> m_client;
    std::unique_ptr<WindowOwnerProcess> m_owner;
};

// Whether the window's outer geometry is the one asked for. A window manager sizes a client in the
// steps it asks for (an xterm's character cells): then the largest size in those steps that fits.
bool takesRequest(X11Probe &probe, std::uint32_t window, const QRect &request)
{
    const QRect outer = probe.outerGeometry(window);
    // On a bare server nothing rounds the size, so the step is 1x1 and the check needs an exact
    // match.
    const QSize step = probe.windowManagerRuns() ? probe.resizeIncrements(window) : QSize(1, 1);
    // Example: request width 640 with a step of 7 accepts any outer width from 634 through 640.
    // The top-left corner must always match exactly.
    return outer.topLeft() == request.topLeft() && outer.width() <= request.width()
        && outer.width() > request.width() - step.width() && outer.height() <= request.height()
        && outer.height() > request.height() - step.height();
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Gives another process's window the focus, so that a case can tell whether the focus moved.
bool activate(const WindowOwnerProcess &other)
{
    // Waits up to 10 s for the active window to change: placeOnForeground returns before the
    // window manager handles the request.
    X11Probe probe;
    return other.isReady(1) && other.waitUntilManaged() && MainWindowControl::placeOnForeground(other.pid())
        && QTest::qWaitFor([&] { return probe.activeWindow() == other.window(0); }, 10000);
}

} // namespace

class TestMainWindowControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void init();
    void choosesMainWindow_data();
    void choosesMainWindow();
    void noMainWindow_data();
    void noMainWindow();
    void setPositionChangesBand_data();
    void setPositionChangesBand();
    void makeTopmost();
    void placeOnForeground();
    void placeOnForegroundOnOtherDesktop();
    void movingMinimisedKeepsIt_data();
    void movingMinimisedKeepsIt();
    void sizeIsOuterSize_data();
    void sizeIsOuterSize();
    void restoreMinimised_data();
    void restoreMinimised();
    void refusedMoveStillTrue();
    void invalidArgumentsRefused_data();
    void invalidArgumentsRefused();

private:
    // Reads the global windowManager column of the current initTestCase_data row.
    bool underWindowManager() const;

    std::unique_ptr<TestDisplay> m_bare;
    std::unique_ptr<TestDisplay> m_managed;
    std::unique_ptr<TestWindowManager> m_windowManager;
};

// Every case runs on a bare server and under a window manager, as a desktop user has it.
void TestMainWindowControl::initTestCase_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("bare server") << false;
    QTest::newRow("openbox") << true;
}

void TestMainWindowControl::initTestCase()
{
    m_bare = std::make_unique<TestDisplay>();
    QVERIFY2(m_bare->isValid(), qPrintable(m_bare->errorString()));
    // Only the managed display gets an explicit size, 1280x1024, which the whole-screen rows of
    // sizeIsOuterSize request.
    m_managed = std::make_unique<TestDisplay>(QSize(1280, 1024));
    QVERIFY2(m_managed->isValid(), qPrintable(m_managed->errorString()));
    m_windowManager = std::make_unique<TestWindowManager>(m_managed->display());
    QVERIFY2(m_windowManager->isValid(), qPrintable(m_windowManager->errorString()));
}

void TestMainWindowControl::init()
{
    // Each case connects through DISPLAY, so the row's display must be set before any helper or
    // probe starts.
    const TestDisplay &display = underWindowManager() ? *m_managed : *m_bare;
    qputenv("DISPLAY", display.display().toLatin1());
    // The layer keeps its connection; the next call opens one to this row's display.
    Platform::setWindowManager(nullptr);
}

bool TestMainWindowControl::underWindowManager() const
{
    QFETCH_GLOBAL(bool, windowManager);
    return windowManager;
}

void TestMainWindowControl::choosesMainWindow_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("expected");

    // Windows are created bottom to top, so the expected index shows which one the call must pick.
    // With two visible windows, the later one (index 1) is on top and is chosen.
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
    QVERIFY(owner.waitUntilManaged());
    X11Probe probe;
    // Records every window's geometry first, so the case can prove that only the chosen window
    // moved.
    QList<QRect> before;
    for (int i = 0; i < kinds.size(); ++i)
        before.append(probe.outerGeometry(owner.window(i)));

    StdoutCapture out;
    QVERIFY(MainWindowControl::setPosition(owner.pid(), false, false, 200, 150, 640, 480));
    // A successful call prints nothing.
    QCOMPARE(out.text(), QByteArray());

    // Polled, because the window manager applies the move after setPosition has returned.
    QTRY_COMPARE(probe.outerGeometry(owner.window(expected)), QRect(200, 150, 640, 480));
    for (int i = 0; i < kinds.size(); ++i) {
        if (i != expected)
            QCOMPARE(probe.outerGeometry(owner.window(i)), before.at(i));
    }
}

void TestMainWindowControl::noMainWindow_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<qint64>("pid");

    // -1 marks the row whose pid is filled in from the helper itself, whose only windows cannot be
    // main windows.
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
        QVERIFY(owner->waitUntilManaged());
    }
    if (pid == -1)
        pid = owner->pid();
    // The expected line uses the signed row value, so the "negative pid" row expects "-5" while
    // the calls get the 32-bit wrap of -5.
    const auto wirePid = static_cast<std::uint32_t>(pid);
    const QByteArray line
        = "Failed to create handle to the main window of process " + QByteArray::number(pid) + '\n';

    StdoutCapture out;
    QVERIFY(!MainWindowControl::setPosition(wirePid, true, false, 0, 0, 10, 10));
    QVERIFY(!MainWindowControl::makeTopmost(wirePid));
    QVERIFY(!MainWindowControl::placeOnForeground(wirePid));
    QVERIFY(!MainWindowControl::restore(wirePid));
    // Each of the four calls fails and prints the same line once.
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
    QVERIFY(owner.waitUntilManaged() && other.waitUntilManaged());
    X11Probe probe;
    // The upper of the two windows is the one setPosition picks.
    const std::uint32_t main = owner.window(1);

    QVERIFY(MainWindowControl::setPosition(owner.pid(), true, fullscreen, 5, 6, 300, 200));
    QTRY_COMPARE(probe.outerGeometry(main), QRect(5, 6, 300, 200));
    // Topmost true puts the window in the above band, it stacks on top of the others, and it
    // becomes active.
    QTRY_VERIFY(probe.hasNetWmState(main, above));
    QTRY_COMPARE(probe.topmostClient(), main);
    QTRY_COMPARE(probe.activeWindow(), main);

    // Out of the band: moved and sized, and the other window given the focus stays where it is.
    QVERIFY(activate(other));
    QVERIFY(MainWindowControl::setPosition(owner.pid(), false, fullscreen, 50, 60, 320, 240));
    QTRY_COMPARE(probe.outerGeometry(main), QRect(50, 60, 320, 240));
    QTRY_VERIFY(!probe.hasNetWmState(main, above));
    // A plain compare, not a polled one: the geometry wait above has already let the window
    // manager handle the request.
    QCOMPARE(probe.activeWindow(), other.window(0));
}

void TestMainWindowControl::makeTopmost()
{
    WindowOwnerProcess owner({ "visible" });
    WindowOwnerProcess other({ "visible" });
    QVERIFY(owner.isReady(1) && other.isReady(1));
    QVERIFY(owner.waitUntilManaged() && other.waitUntilManaged());
    X11Probe probe;
    const QRect before = probe.outerGeometry(owner.window(0));

    // makeTopmost raises and activates the window but leaves its place and size as they were.
    QVERIFY(MainWindowControl::makeTopmost(owner.pid()));
    QTRY_VERIFY(probe.hasNetWmState(owner.window(0), above));
    QTRY_COMPARE(probe.topmostClient(), owner.window(0));
    QTRY_COMPARE(probe.activeWindow(), owner.window(0));
    QCOMPARE(probe.outerGeometry(owner.window(0)), before);
}

void TestMainWindowControl::placeOnForeground()
{
    WindowOwnerProcess owner({ "visible" });
    QVERIFY(owner.isReady(1) && owner.waitUntilManaged());
    WindowOwnerProcess other({ "visible" });
    QVERIFY(activate(other));
    X11Probe probe;
    // Selecting root messages before the call means the _NET_ACTIVE_WINDOW request it sends is
    // queued for rootMessage to find.
    probe.watchRootMessages();

    QVERIFY(MainWindowControl::placeOnForeground(owner.pid()));
    QTRY_COMPARE(probe.activeWindow(), owner.window(0));
    QTRY_COMPARE(probe.topmostClient(), owner.window(0));
    // Bringing a window to the foreground does not put it into the above band.
    QVERIFY(!probe.hasNetWmState(owner.window(0), above));
    if (underWindowManager()) {
        // Asked as a pager asks: source indication 2 and a real time stamp, not CurrentTime (0).
        const X11Probe::ClientMessage request = probe.rootMessage(QStringLiteral("_NET_ACTIVE_WINDOW"));
        QCOMPARE(request.window, owner.window(0));
        QCOMPARE(request.data[0], 2u);
        QVERIFY(request.data[1] != 0);
    }
}

// A window on a desktop the user does not look at: the user is taken there and the window is active.
void TestMainWindowControl::placeOnForegroundOnOtherDesktop()
{
    if (!underWindowManager())
        QSKIP("a bare server has no desktops");
    Subject xterm(true, QStringLiteral("visible"));
    WindowOwnerProcess other({ "visible" });
    QVERIFY(xterm.isReady() && other.isReady(1));
    X11Probe probe;
    QVERIFY(probe.waitUntilManaged(xterm.window) && other.waitUntilManaged());
    // Sent as a pager would send it. The two polls below wait until the window manager has moved
    // the window and unmapped it.
    probe.moveToDesktop(xterm.window, 1);
    QTRY_COMPARE(probe.desktopOf(xterm.window), 1u);
    QTRY_VERIFY(!probe.isViewable(xterm.window));
    // The xterm may still be the active window as the window manager last announced it (it maps
    // last when it starts slowly): then the wait below would end before the request is handled.
    QVERIFY(activate(other));
    // The user is still on desktop 0, so the call below has to switch desktops.
    QCOMPARE(probe.currentDesktop(), 0u);

    QVERIFY(MainWindowControl::placeOnForeground(xterm.pid));
    QTRY_COMPARE(probe.activeWindow(), xterm.window);
    // Checked once the window is active: the window manager switched to desktop 1 instead of only
    // marking the window.
    QCOMPARE(probe.currentDesktop(), 1u);
    QVERIFY(probe.isViewable(xterm.window));
    // The window must be activated outright, not just flagged as demanding attention.
    QVERIFY(!probe.hasNetWmState(xterm.window, QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")));
}

void TestMainWindowControl::movingMinimisedKeepsIt_data()
{
    QTest::addColumn<bool>("xterm");
    QTest::newRow("helper window") << false;
    QTest::newRow("xterm") << true;
}

// Showing maps a hidden window; a minimised one stays minimised and the focus stays where it was.
void TestMainWindowControl::movingMinimisedKeepsIt()
{
    QFETCH(bool, xterm);
    // Without a window manager, -iconic leaves the xterm without a WM_STATE, so there is nothing
    // minimised to test.
    if (xterm && !underWindowManager())
        QSKIP("only a window manager minimises an xterm");
    const Subject subject(xterm, QStringLiteral("iconic"));
    const std::uint32_t window = subject.window;
    X11Probe probe;
    // Under a window manager this waits until the window is iconic and framed. On a bare server a
    // non-normal state returns at once.
    QVERIFY(subject.isReady() && probe.waitUntilManaged(window, iconicState));
    WindowOwnerProcess other({ "visible" });
    QVERIFY(activate(other));

    QVERIFY(MainWindowControl::setPosition(subject.pid, false, false, 120, 130, 400, 300));
    // Moved and sized all the same: the window manager keeps the place for when it is shown again.
    const QRect request(120, 130, 400, 300);
    QTRY_VERIFY2(takesRequest(probe, window, request), qPrintable(describe(probe.outerGeometry(window))));
    // After the move the window is still unmapped and iconic, and the focus has not left the other
    // window.
    QVERIFY(!probe.isViewable(window));
    QCOMPARE(probe.icccmState(window), iconicState);
    QCOMPARE(probe.activeWindow(), other.window(0));
}

void TestMainWindowControl::sizeIsOuterSize_data()
{
    QTest::addColumn<bool>("xterm");
    QTest::addColumn<QRect>("request");
    QTest::newRow("helper window, whole screen") << false << QRect(0, 0, 1280, 1024);
    QTest::newRow("helper window, off the origin") << false << QRect(100, 50, 500, 400);
    QTest::newRow("xterm, whole screen") << true << QRect(0, 0, 1280, 1024);
}

// The size asked for is the window's outer size, its frame included.
void TestMainWindowControl::sizeIsOuterSize()
{
    QFETCH(bool, xterm);
    QFETCH(QRect, request);
    const Subject subject(xterm, QStringLiteral("visible"));
    const std::uint32_t window = subject.window;
    X11Probe probe;
    QVERIFY(subject.isReady() && probe.waitUntilManaged(window));

    QVERIFY(MainWindowControl::setPosition(subject.pid, false, false, request.x(), request.y(),
                                           request.width(), request.height()));
    // Uses takesRequest because an xterm is sized in whole character cells, so its outer size may
    // be a little smaller than asked.
    QTRY_VERIFY2(takesRequest(probe, window, request), qPrintable(describe(probe.outerGeometry(window))));
    const QSize outer = probe.outerGeometry(window).size();
    if (underWindowManager()) {
        const std::vector<std::uint32_t> frame = probe.frameExtents(window);
        // _NET_FRAME_EXTENTS holds left, right, top and bottom. Example: extents 1,1,20,1 on an
        // outer 500x400 give a client of 498x379.
        QCOMPARE(frame.size(), std::size_t(4));
        QTRY_COMPARE(probe.geometry(window).size(), outer - QSize(frame[0] + frame[1], frame[2] + frame[3]));
    }
}

void TestMainWindowControl::restoreMinimised_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("xterm");
    QTest::newRow("iconic helper window") << QStringLiteral("iconic") << false;
    // The row name says "hidden": on a bare server this kind is unmapped with only
    // _NET_WM_STATE_HIDDEN set, and no WM_STATE.
    QTest::newRow("hidden helper window") << QStringLiteral("minimised") << false;
    QTest::newRow("maximised helper window") << QStringLiteral("maximised") << false;
    QTest::newRow("minimised xterm") << QStringLiteral("iconic") << true;
}

// Restored means shown, in the normal state and active.
void TestMainWindowControl::restoreMinimised()
{
    QFETCH(QString, kind);
    QFETCH(bool, xterm);
    if (xterm && !underWindowManager())
        QSKIP("only a window manager minimises an xterm");
    const Subject subject(xterm, kind);
    const std::uint32_t window = subject.window;
    X11Probe probe;
    QVERIFY(
        subject.isReady()
        && probe.waitUntilManaged(window, kind == QLatin1String("maximised") ? normalState : iconicState));
    WindowOwnerProcess other({ "visible" });
    QVERIFY(activate(other));

    QVERIFY(MainWindowControl::restore(subject.pid));
    // Restored means mapped, active and on top of the stacking order.
    QTRY_VERIFY(probe.isViewable(window));
    QTRY_COMPARE(probe.activeWindow(), window);
    QTRY_COMPARE(probe.topmostClient(), window);
    // On a bare server only a window that had a WM_STATE gets the normal one.
    if (underWindowManager() || kind == QLatin1String("iconic"))
        QCOMPARE(probe.icccmState(window), normalState);
    // Restoring also clears the hidden state and both maximised states.
    for (const char *state :
         { "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ" })
        QTRY_VERIFY2(!probe.hasNetWmState(window, QString::fromLatin1(state)), state);
}

void TestMainWindowControl::refusedMoveStillTrue()
{
    auto refusing = std::make_unique<RefusingWindowManager>();
    RefusingWindowManager *manager = refusing.get();
    // From here on every MainWindowControl call uses the fake instead of a display.
    Platform::setWindowManager(std::move(refusing));
    bool result;
    QByteArray text;
    {
        StdoutCapture out;
        result = MainWindowControl::setPosition(42, false, false, 1, 2, 3, 4);
        text = out.text();
    }
    // Read while the fake is still installed: the layer took ownership with the move, and the
    // reset below replaces it.
    const int foregroundCalls = manager->foregroundCalls;
    Platform::setWindowManager(nullptr);

    // The failed move is reported in text, yet the call still returns true and never asks for the
    // foreground.
    QVERIFY(result);
    QCOMPARE(text, QByteArray("Failed to set window position, error 5\n"));
    QCOMPARE(foregroundCalls, 0);
}

void TestMainWindowControl::invalidArgumentsRefused_data()
{
    QTest::addColumn<QRect>("request");
    // Zero width is refused. The other rows go beyond the signed 16-bit range X uses: 40000 is
    // above 32767, and -32769 is one below -32768.
    QTest::newRow("zero width") << QRect(1, 2, 0, 100);
    QTest::newRow("x past the X range") << QRect(65636, 2, 100, 100);
    QTest::newRow("y past the X range") << QRect(1, 40000, 100, 100);
    QTest::newRow("x below the X range") << QRect(-32769, 2, 100, 100);
    QTest::newRow("width past the X range") << QRect(1, 2, 32768, 100);
}

// Values the X protocol cannot carry are refused with an invalid-parameter error, and nothing changes.
void TestMainWindowControl::invalidArgumentsRefused()
{
    QFETCH(QRect, request);
    WindowOwnerProcess owner({ "visible" });
    QVERIFY(owner.isReady(1));
    QVERIFY(owner.waitUntilManaged());
    X11Probe probe;
    const QRect before = probe.outerGeometry(owner.window(0));

    bool result = false;
    QByteArray text;
    {
        StdoutCapture out;
        result = MainWindowControl::setPosition(owner.pid(), false, false, request.x(), request.y(),
                                                request.width(), request.height());
        text = out.text();
    }
    // As with a refused move, the call returns true and reports the error only in its output.
    QVERIFY(result);
    QCOMPARE(text, QByteArray("Failed to set window position, error 2\n"));
    // A later request that shows: the window manager has handled all before it.
    QVERIFY(MainWindowControl::makeTopmost(owner.pid()));
    QTRY_VERIFY(probe.hasNetWmState(owner.window(0), above));
    // Once the later makeTopmost request has shown, an unchanged geometry proves the refused move
    // sent nothing.
    QCOMPARE(probe.outerGeometry(owner.window(0)), before);
}

QTEST_GUILESS_MAIN(TestMainWindowControl)
#include "tst_mainwindowcontrol.moc"
