/*
 * Implements WindowManager on the Win32 window functions, converting the integer WindowHandle to
 * and from HWND at each call. Enumeration passes the caller's callback and pointer through one
 * LPARAM, using a stack Enumeration that a static forwarder unpacks. Calls that report failure go
 * through succeeded(), which stores the error code in m_lastError. A later success does not clear
 * that code, so lastError() gives the most recent failure, not the outcome of the last call.
 */
#include "framework/platform/systemfactories_p.h"
#include "framework/platform/windowmanager.h"

#include <windows.h>

namespace Platform {

namespace {

// Window handles of the desktop are 32-bit values on 64-bit Windows too, so a WindowHandle holds one.
HWND hwndOf(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowHandle handleOf(HWND window)
{
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

// Carries the callback and its pointer through EnumWindows's single LPARAM. It lives on
// enumWindows's stack, which works because EnumWindows returns only after its last callback.
struct Enumeration
{
    EnumWindowsProc proc;
    void *param;
};

BOOL CALLBACK forwardWindow(HWND window, LPARAM param)
{
    const auto *enumeration = reinterpret_cast<const Enumeration *>(param);
    // The callback's result goes straight back to EnumWindows, so a false result ends the
    // enumeration early.
    return enumeration->proc(handleOf(window), enumeration->param);
}

class SystemWindowManager : public WindowManager
{
public:
    void enumWindows(EnumWindowsProc proc, void *param) override
    {
        Enumeration enumeration { proc, param };
        EnumWindows(forwardWindow, reinterpret_cast<LPARAM>(&enumeration));
    }

    std::uint32_t windowProcessId(WindowHandle window) override
    {
        // pid starts at 0, so 0 is returned when the call writes nothing.
        DWORD pid = 0;
        GetWindowThreadProcessId(hwndOf(window), &pid);
        return pid;
    }

    WindowHandle windowOwner(WindowHandle window) override
    {
        // A window without an owner gives a null HWND, which becomes handle 0.
        return handleOf(GetWindow(hwndOf(window), GW_OWNER));
    }

    bool isWindowVisible(WindowHandle window) override { return IsWindowVisible(hwndOf(window)); }

    bool setForegroundWindow(WindowHandle window) override
    {
        return succeeded(SetForegroundWindow(hwndOf(window)));
    }

    bool setWindowPosition(WindowHandle window, ZOrderBand band, int x, int y, int width, int height,
                           unsigned flags) override
    {
        // Any band other than Topmost moves the window out of the topmost band; flags go to
        // SetWindowPos unchanged.
        const HWND after = band == ZOrderBand::Topmost ? HWND_TOPMOST : HWND_NOTOPMOST;
        return succeeded(SetWindowPos(hwndOf(window), after, x, y, width, height, flags));
    }

    // ShowWindow answers whether the window was visible before, not whether it worked: a window
    // that does not exist is the failure there is.
    bool restoreWindow(WindowHandle window) override
    {
        if (!IsWindow(hwndOf(window)))
            return succeeded(FALSE, ERROR_INVALID_WINDOW_HANDLE);
        ShowWindow(hwndOf(window), SW_RESTORE);
        return true;
    }

    std::uint32_t lastError() const override { return m_lastError; }

private:
    // Records an error only on failure, preferring an explicit error over GetLastError, as
    // restoreWindow does with ERROR_INVALID_WINDOW_HANDLE.
    bool succeeded(BOOL result, DWORD error = 0)
    {
        if (!result)
            m_lastError = error ? error : GetLastError();
        return result;
    }

    DWORD m_lastError = ERROR_SUCCESS;
};

} // namespace

std::unique_ptr<WindowManager> createSystemWindowManager() { return std::make_unique<SystemWindowManager>(); }

} // namespace Platform
