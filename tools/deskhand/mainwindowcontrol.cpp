/*
 * Finds the main window of a process by pid and acts on it through the platform window manager.
 * findMainWindow walks the top-level windows with enumWindowsCallback, which fills a SearchRecord
 * and stops the walk at the first visible, unowned window of that pid. Each public action returns
 * false when no such window is found.
 */
#include "tools/deskhand/mainwindowcontrol.h"

#include <cstdio>

namespace MainWindowControl {

namespace {

Platform::WindowHandle findMainWindow(std::uint32_t pid)
{
    SearchRecord search;
    search.pid = pid;
    // The callback sees only the record passed here; search.window stays 0 unless a window
    // matched.
    Platform::windowManager().enumWindows(enumWindowsCallback, &search);
    if (!search.window) {
        // The pid comes from the bus as a signed number; show it as the caller sent it.
        std::printf("Failed to create handle to the main window of process %d\n",
                    static_cast<std::int32_t>(pid));
        std::fflush(stdout);
    }
    return search.window;
}

} // namespace

bool enumWindowsCallback(Platform::WindowHandle window, void *searchRecord)
{
    auto *search = static_cast<SearchRecord *>(searchRecord);
    Platform::WindowManager &windows = Platform::windowManager();
    // A window that names no process (no _NET_WM_PID) belongs to none, not to a caller asking for pid 0.
    const std::uint32_t process = windows.windowProcessId(window);
    // Returning true keeps the enumeration going; an owned window, such as a dialog, is never
    // taken as the main window.
    if (process == 0 || process != search->pid || windows.windowOwner(window))
        return true;
    if (!windows.isWindowVisible(window))
        return true;
    search->window = window;
    // Returning false ends the walk at the first match, so later windows of the same process are
    // never looked at.
    return false;
}

bool makeTopmost(std::uint32_t pid)
{
    const Platform::WindowHandle window = findMainWindow(pid);
    if (!window)
        return false;
    Platform::WindowManager &windows = Platform::windowManager();
    // Brings the window forward first, then puts it in the topmost band; SwpNoMove and SwpNoSize
    // make the zero position and size ignored.
    windows.setForegroundWindow(window);
    windows.setWindowPosition(window, Platform::ZOrderBand::Topmost, 0, 0, 0, 0,
                              Platform::SwpNoMove | Platform::SwpNoSize | Platform::SwpShowWindow);
    return true;
}

bool placeOnForeground(std::uint32_t pid)
{
    const Platform::WindowHandle window = findMainWindow(pid);
    if (!window)
        return false;
    Platform::windowManager().setForegroundWindow(window);
    return true;
}

bool restore(std::uint32_t pid)
{
    const Platform::WindowHandle window = findMainWindow(pid);
    if (!window)
        return false;
    Platform::windowManager().restoreWindow(window);
    return true;
}

// fullscreen belongs to the published interface and has no effect.
bool setPosition(std::uint32_t pid, bool topmost, bool fullscreen, int x, int y, int width, int height)
{
    (void)fullscreen;
    const Platform::WindowHandle window = findMainWindow(pid);
    if (!window)
        return false;
    Platform::WindowManager &windows = Platform::windowManager();
    if (topmost)
        windows.setForegroundWindow(window);
    // With topmost false the window is placed in the not-topmost band, which takes it out of the
    // topmost band if it was there.
    const Platform::ZOrderBand band
        = topmost ? Platform::ZOrderBand::Topmost : Platform::ZOrderBand::NotTopmost;
    if (!windows.setWindowPosition(window, band, x, y, width, height, Platform::SwpShowWindow)) {
        // A failed move is reported on standard output with the window manager's last error, and
        // the function still returns true.
        std::printf("Failed to set window position, error %u\n", static_cast<unsigned>(windows.lastError()));
        std::fflush(stdout);
    }
    return true;
}

} // namespace MainWindowControl
