#pragma once

#include <QProcess>
#include <QStringList>

#include <cstdint>

// A real X client (such as xterm) on $DISPLAY, with its top-level window once the server has it.
class ClientProcess
{
public:
    ClientProcess(const QString &program, const QStringList &arguments);
    ~ClientProcess();
    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;

    bool isReady() const { return m_window != 0; }
    std::uint32_t pid() const { return std::uint32_t(m_process.processId()); }
    std::uint32_t window() const { return m_window; }

private:
    QProcess m_process;
    std::uint32_t m_window = 0;
};
