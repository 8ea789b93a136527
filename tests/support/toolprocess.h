#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

class TestSession;

// A tool process of a test, in the session's environment, with its output collected.
class ToolProcess
{
public:
    ToolProcess(const TestSession &session, const QString &program, const QStringList &arguments);
    ~ToolProcess();
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    // Before start(): changes one variable of the session's environment, or removes it.
    void setEnvironmentValue(const QString &name, const QString &value);
    void removeEnvironmentValue(const QString &name);
    void setWorkingDirectory(const QString &dir) { m_process.setWorkingDirectory(dir); }

    bool start();
    qint64 pid() const { return m_process.processId(); }
    // Writes a line to the tool's standard input (the test tool's start gate).
    void writeLine(const QByteArray &line);
    void closeInput() { m_process.closeWriteChannel(); }

    // The waits are for a tool that may start and end slowly on a loaded machine or under
    // sanitizers; they time nothing of the tool itself.
    static constexpr int peerTimeoutMs = 30000;
    bool waitForOutput(const QByteArray &text, int timeoutMs = peerTimeoutMs);
    // Log lines reach standard error before the logger is set up, standard output after.
    bool waitForLog(const QByteArray &text, int timeoutMs = peerTimeoutMs);
    bool waitForFinished(int timeoutMs = peerTimeoutMs);
    // Lets the tool run for a while, collecting its output; true when it is still running.
    bool keepsRunning(int ms);

    void signal(int signal);
    QByteArray standardOutput();
    QByteArray standardError();
    QByteArray log();
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

private:
    bool waitFor(const QByteArray &text, bool anyStream, int timeoutMs);
    void collect();

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};
