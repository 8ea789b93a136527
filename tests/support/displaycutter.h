#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A display in front of a real one whose connections go away at their first request to read screen
// content (GetImage): it forwards each client's connection to the real display and, when that
// request comes, closes both ends instead of passing it on. So a client connects, sets up and
// queries the screens as usual, and then finds its display dead just before the grab.
// It listens on the abstract socket of a free display number, where X clients look first.
class DisplayCutter
{
public:
    explicit DisplayCutter(const QString &realDisplay);
    ~DisplayCutter();
    DisplayCutter(const DisplayCutter &) = delete;
    DisplayCutter &operator=(const DisplayCutter &) = delete;

    bool isValid() const { return m_listener >= 0; }
    // The value for DISPLAY, such as ":742".
    QString display() const { return m_display; }
    // Whether a connection was cut at its grab.
    bool cut() const { return m_cut.load(); }

private:
    void serve();

    int m_realDisplay = -1;
    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    QString m_display;
    std::atomic<bool> m_cut { false };
    std::thread m_thread;
};
