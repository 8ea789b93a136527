#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

// Reads back what the X server holds of a window, as another client sees it.
class X11Probe
{
public:
    X11Probe();
    ~X11Probe();

    bool isConnected() const;
    QRect geometry(std::uint32_t window);
    bool isViewable(std::uint32_t window);
    bool hasNetWmState(std::uint32_t window, const QString &state);
    std::uint32_t icccmState(std::uint32_t window);
    std::uint32_t topmostWindow();
    std::uint32_t focusWindow();

private:
    std::uint32_t atom(const QString &name);

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
};
