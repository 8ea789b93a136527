#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

// Reads back what the X server holds of a window, as another client sees it, and asks the window
// manager for what a user does by hand (minimise, move to another desktop).
class X11Probe
{
public:
    // ICCCM WM_STATE values.
    static constexpr std::uint32_t NormalState = 1;
    static constexpr std::uint32_t IconicState = 3;

    X11Probe();
    ~X11Probe();

    bool isConnected() const;
    QRect geometry(std::uint32_t window);
    // Where the window's outermost part sits on the root: its frame when a window manager runs.
    QRect outerGeometry(std::uint32_t window);
    bool isViewable(std::uint32_t window);
    bool hasNetWmState(std::uint32_t window, const QString &state);
    std::uint32_t icccmState(std::uint32_t window);
    std::uint32_t topmostWindow();
    std::uint32_t focusWindow();

    bool windowManagerRuns();
    // The client window on top of the window manager's stacking order, else the top child of the root.
    std::uint32_t topmostClient();
    // _NET_ACTIVE_WINDOW when a window manager runs, else the focus.
    std::uint32_t activeWindow();
    std::vector<std::uint32_t> frameExtents(std::uint32_t window);
    // The steps in which the client wants to be sized (WM_NORMAL_HINTS), 1 by 1 when it names none.
    QSize resizeIncrements(std::uint32_t window);
    std::uint32_t currentDesktop();
    std::uint32_t desktopOf(std::uint32_t window);
    // The top-level client window that names the process, 0 when none.
    std::uint32_t clientOf(std::uint32_t pid);

    struct ClientMessage
    {
        std::uint32_t window = 0;
        std::uint32_t data[5] = {};
    };
    // From now on, receive the client messages sent to the root, as the window manager gets them.
    void watchRootMessages();
    // The first message of that type sent to the root since watching began; window 0 when none
    // came within some seconds.
    ClientMessage rootMessage(const QString &type);

    void minimise(std::uint32_t window);
    void moveToDesktop(std::uint32_t window, std::uint32_t desktop);
    // Until the window manager framed the window and gave it the state wanted; on a bare server
    // until a normal window is viewable.
    bool waitUntilManaged(std::uint32_t window, std::uint32_t state = NormalState);

private:
    std::uint32_t atom(const QString &name);
    std::vector<std::uint32_t> rootProperty(const QString &name, std::uint32_t type);
    void sendToRoot(std::uint32_t window, const QString &type, std::uint32_t first, std::uint32_t second);

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
};
