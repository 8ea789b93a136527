/*
 * Tests the window manager's enumeration, query and placement calls on real top-level windows this
 * process creates. TestWindows sets up four windows with known owners, visibility and creation
 * order, and destroys them at the end of each case. enumerated collects the manager's enumeration
 * into a vector, so that indexOf can compare positions in z-order. Results are checked against
 * direct Win32 queries, with allowances where Wine differs.
 */
#include "framework/platform/windowmanager.h"
#include "testsupport.h"

#include <doctest.h>

#include <algorithm>
#include <vector>

using namespace Platform;

namespace {

const wchar_t windowClass[] = L"vxPlatformTestWindow";

// Top-level windows of this process: a main window, a hidden one, a dialog owned by the main one and
// a plain window of its own.
class TestWindows
{
public:
    TestWindows()
    {
        WNDCLASSW type {};
        type.lpfnWndProc = DefWindowProcW;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = windowClass;
        // Each case builds a new TestWindows. From the second time on, RegisterClassW fails
        // because the class exists; its result is ignored, so creation uses the first
        // registration.
        RegisterClassW(&type);
        // Created first, so that it starts below the others.
        plain = create(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        main = create(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        hidden = create(nullptr, WS_OVERLAPPEDWINDOW);
        dialog = create(main, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        // With a condition that never holds, the call lasts its whole 200 ms timeout. This pause
        // gives the new windows time to settle before the tests query them.
        TestSupport::waitFor([] { return false; }, 200);
    }
    ~TestWindows()
    {
        // The dialog is destroyed before its owner, main.
        for (HWND window : { plain, dialog, hidden, main })
            DestroyWindow(window);
    }

    static WindowHandle handle(HWND window)
    {
        // The HWND's pointer bits become the platform's integer WindowHandle, and the tests
        // compare handles only in this form.
        return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
    }

    // These are null if creation failed; the tests check main with REQUIRE.
    HWND main, hidden, dialog, plain;

private:
    static HWND create(HWND owner, DWORD style)
    {
        return CreateWindowExW(0, windowClass, L"vx test", style, 100, 100, 320, 240, owner, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
};

std::vector<WindowHandle> enumerated()
{
    std::vector<WindowHandle> windows;
    windowManager().enumWindows(
        [](WindowHandle window, void *param) {
            // The vector reaches the callback through param rather than through a capture.
            static_cast<std::vector<WindowHandle> *>(param)->push_back(window);
            // Returning true keeps the enumeration going, so every top-level window is collected.
            return true;
        },
        &windows);
    return windows;
}

std::ptrdiff_t indexOf(const std::vector<WindowHandle> &windows, HWND window)
{
    const auto it = std::find(windows.begin(), windows.end(), TestWindows::handle(window));
    // Gives -1 when the window is absent, otherwise its position in enumeration order.
    return it == windows.end() ? -1 : it - windows.begin();
}

bool isTopmost(HWND window) { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

RECT rectOf(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    return rect;
}

// The tests use this handle value, which no window is expected to have, for the failure paths.
const WindowHandle noWindow = 0x7FFFFFF0;

} // namespace

TEST_CASE("windows: every top-level window is enumerated with its process, owner and visibility")
{
    TestWindows windows;
    REQUIRE(windows.main);
    WindowManager &manager = windowManager();
    const std::vector<WindowHandle> all = enumerated();
    for (HWND window : { windows.main, windows.hidden, windows.dialog }) {
        CHECK(indexOf(all, window) >= 0);
        CHECK(manager.windowProcessId(TestWindows::handle(window)) == GetCurrentProcessId());
    }
    CHECK(manager.windowOwner(TestWindows::handle(windows.dialog)) == TestWindows::handle(windows.main));
    // A window without an owner reports 0.
    CHECK(manager.windowOwner(TestWindows::handle(windows.main)) == 0);
    CHECK(manager.isWindowVisible(TestWindows::handle(windows.main)));
    CHECK_FALSE(manager.isWindowVisible(TestWindows::handle(windows.hidden)));
    // A handle that no window has yields process id 0.
    CHECK(manager.windowProcessId(noWindow) == 0);
}

TEST_CASE("windows: the enumeration stops when the callback says so")
{
    TestWindows windows;
    int calls = 0;
    windowManager().enumWindows(
        [](WindowHandle, void *param) {
            ++*static_cast<int *>(param);
            // Returning false after the first window means a count of 1 proves no further call was
            // made.
            return false;
        },
        &calls);
    CHECK(calls == 1);
}

TEST_CASE("windows: moved, sized, made topmost and back, shown")
{
    TestWindows windows;
    WindowManager &manager = windowManager();
    // A window without owned windows: Wine marks an owner's topmost band on its owned windows only.
    const WindowHandle plain = TestWindows::handle(windows.plain);

    // SWP_SHOWWINDOW is passed through alongside the band, so one call places, sizes, raises and
    // shows the window.
    REQUIRE(manager.setWindowPosition(plain, ZOrderBand::Topmost, 10, 20, 300, 200, SWP_SHOWWINDOW));
    // A fixed 100 ms pause comes before the rectangle is read back.
    TestSupport::waitFor([] { return false; }, 100);
    const RECT moved = rectOf(windows.plain);
    CHECK(moved.left == 10);
    CHECK(moved.top == 20);
    CHECK(moved.right - moved.left == 300);
    CHECK(moved.bottom - moved.top == 200);
    CHECK(isTopmost(windows.plain));
    // The topmost band comes first in the z-order, before the windows that were above it.
    const std::vector<WindowHandle> order = enumerated();
    // plain was created first and so started lowest. Once topmost, it must come before main and
    // dialog.
    CHECK(indexOf(order, windows.plain) < indexOf(order, windows.main));
    CHECK(indexOf(order, windows.plain) < indexOf(order, windows.dialog));

    // With SWP_NOMOVE and SWP_NOSIZE the zero coordinates are ignored, so only the band changes,
    // as the kept rectangle below shows.
    REQUIRE(manager.setWindowPosition(plain, ZOrderBand::NotTopmost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    CHECK_FALSE(isTopmost(windows.plain));
    const RECT kept = rectOf(windows.plain);
    CHECK(kept.left == 10);
    CHECK(kept.right - kept.left == 300);

    // hidden was created without WS_VISIBLE, so here SWP_SHOWWINDOW alone has to make it visible.
    REQUIRE(manager.setWindowPosition(TestWindows::handle(windows.hidden), ZOrderBand::NotTopmost, 0, 0, 0, 0,
                                      SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW));
    CHECK(IsWindowVisible(windows.hidden));
}

TEST_CASE("windows: a minimised or maximised window is restored")
{
    TestWindows windows;
    WindowManager &manager = windowManager();
    // Both states are tried on the same window, and each is restored before the next.
    for (int command : { SW_MINIMIZE, SW_MAXIMIZE }) {
        CAPTURE(command);
        ShowWindow(windows.main, command);
        REQUIRE(manager.restoreWindow(TestWindows::handle(windows.main)));
        // The restore may take effect after the call returns, so the state is polled.
        CHECK(TestSupport::waitFor([&] { return !IsIconic(windows.main) && !IsZoomed(windows.main); }));
        CHECK(IsWindowVisible(windows.main));
    }
}

TEST_CASE("windows: brought to the foreground")
{
    TestWindows windows;
    WindowManager &manager = windowManager();
    // Without foreground rights the expected outcome depends on the system: Windows must refuse,
    // while Wine grants it and the test goes on.
    if (!TestSupport::mayTakeForeground()) {
        if (!TestSupport::isWine()) {
            // Windows refuses the foreground to a process without foreground rights.
            CHECK_FALSE(manager.setForegroundWindow(TestWindows::handle(windows.main)));
            return;
        }
        MESSAGE("Wine gives the foreground to a process without foreground rights");
    }
    // The dialog goes first, then its owner, so each call must change which window is in front.
    for (HWND window : { windows.dialog, windows.main }) {
        REQUIRE(manager.setForegroundWindow(TestWindows::handle(window)));
        CHECK(TestSupport::waitFor([&] { return GetForegroundWindow() == window; }));
    }
}

TEST_CASE("windows: a window that does not exist fails with the system's error")
{
    WindowManager &manager = windowManager();
    CHECK_FALSE(manager.setWindowPosition(noWindow, ZOrderBand::Topmost, 0, 0, 10, 10, SWP_SHOWWINDOW));
    // lastError gives the system error code of the last failed call, here the invalid handle.
    CHECK(manager.lastError() == ERROR_INVALID_WINDOW_HANDLE);
    CHECK_FALSE(manager.restoreWindow(noWindow));
    CHECK(manager.lastError() == ERROR_INVALID_WINDOW_HANDLE);
    // Queries on the missing window give neutral answers: no owner, not visible.
    CHECK(manager.windowOwner(noWindow) == 0);
    CHECK_FALSE(manager.isWindowVisible(noWindow));
}
