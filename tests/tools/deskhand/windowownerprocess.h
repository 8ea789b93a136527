#pragma once

#include <QList>
#include <QProcess>
#include <QStringList>

#include <cstdint>

// A process with X windows of the given kinds (see windowowner.cpp), created bottom to top on $DISPLAY.
class WindowOwnerProcess
{
public:
    explicit WindowOwnerProcess(const QStringList &kinds);
    ~WindowOwnerProcess();
    WindowOwnerProcess(const WindowOwnerProcess &) = delete;
    WindowOwnerProcess &operator=(const WindowOwnerProcess &) = delete;

    bool isReady(int count) const { return m_windows.size() == count; }
    // Until a window manager, if one runs, framed every window but the hidden ones and minimised
    // those that start minimised; on a bare server until the visible ones are viewable.
    bool waitUntilManaged() const;
    std::uint32_t pid() const { return std::uint32_t(m_process.processId()); }
    std::uint32_t window(int index) const { return m_windows.value(index); }

private:
    QStringList m_kinds;
    QProcess m_process;
    QList<std::uint32_t> m_windows;
};
