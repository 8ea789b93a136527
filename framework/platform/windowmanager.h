#pragma once

#include <cstdint>
#include <memory>

namespace Platform {

// A top-level window of the desktop session; 0 is no window.
using WindowHandle = std::uint32_t;

// Which z-order band SetWindowPos-style calls put a window in.
enum class ZOrderBand { Topmost, NotTopmost };

// Flags of setWindowPosition, with the values the window-position call has on Windows.
constexpr unsigned SwpNoSize = 0x0001;
constexpr unsigned SwpNoMove = 0x0002;
constexpr unsigned SwpShowWindow = 0x0040;

// Return false from the callback to stop the enumeration.
using EnumWindowsProc = bool (*)(WindowHandle window, void *param);

// The desktop's window manager as the main-window helpers use it.
class WindowManager
{
public:
    virtual ~WindowManager();

    // Calls proc for each top-level window, top of the stacking order first.
    virtual void enumWindows(EnumWindowsProc proc, void *param) = 0;
    // The id of the process that created the window, 0 when unknown.
    virtual std::uint32_t windowProcessId(WindowHandle window) = 0;
    // The window that owns this one (a dialog's parent window), 0 when none.
    virtual WindowHandle windowOwner(WindowHandle window) = 0;
    virtual bool isWindowVisible(WindowHandle window) = 0;
    // Activates the window, taking the user to its desktop if need be.
    virtual bool setForegroundWindow(WindowHandle window) = 0;
    // Position and size are the outer window's, frame and border included. SwpShowWindow shows a
    // hidden window and leaves a minimised one minimised.
    virtual bool setWindowPosition(WindowHandle window, ZOrderBand band, int x, int y, int width, int height,
                                   unsigned flags)
        = 0;
    // Shows the window in its restored state (mapped, neither hidden nor maximised) and activates it.
    virtual bool restoreWindow(WindowHandle window) = 0;
    // The error code of the last call that failed.
    virtual std::uint32_t lastError() const = 0;
};

// The process's window manager; the X11 one on $DISPLAY unless a test installed another.
WindowManager &windowManager();
void setWindowManager(std::unique_ptr<WindowManager> manager);

} // namespace Platform
