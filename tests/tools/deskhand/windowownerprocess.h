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
    std::uint32_t pid() const { return std::uint32_t(m_process.processId()); }
    std::uint32_t window(int index) const { return m_windows.value(index); }

private:
    QProcess m_process;
    QList<std::uint32_t> m_windows;
};
