/*
 * Wraps a tool started in a TestSession's environment, for tests that talk to it while it runs.
 * Environment changes must be made before start(). collect() pulls output into m_out and m_err,
 * and every wait and reader calls it, so text read once stays available for later searches. The
 * destructor stops the process.
 */
#include "tests/support/toolprocess.h"

#include "tests/support/helperprocess.h"
#include "tests/support/testsession.h"

#include <QDeadlineTimer>

#include <signal.h>

ToolProcess::ToolProcess(const TestSession &session, const QString &program, const QStringList &arguments)
{
    TestSupport::endWithParent(m_process);
    m_process.setProcessEnvironment(session.environment());
    m_process.setProgram(program);
    m_process.setArguments(arguments);
}

ToolProcess::~ToolProcess() { TestSupport::stopProcess(m_process); }

void ToolProcess::setEnvironmentValue(const QString &name, const QString &value)
{
    // The change affects only a later start, since the environment is handed to the child when it
    // starts.
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(name, value);
    m_process.setProcessEnvironment(env);
}

void ToolProcess::removeEnvironmentValue(const QString &name)
{
    QProcessEnvironment env = m_process.processEnvironment();
    env.remove(name);
    m_process.setProcessEnvironment(env);
}

bool ToolProcess::start()
{
    m_process.start();
    return m_process.waitForStarted(peerTimeoutMs);
}

void ToolProcess::writeLine(const QByteArray &line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(peerTimeoutMs);
}

void ToolProcess::collect()
{
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}

bool ToolProcess::waitFor(const QByteArray &text, bool anyStream, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        // The whole accumulated text is searched each round, so a match that arrived over several
        // reads is still found.
        if ((anyStream ? m_out + m_err : m_out).contains(text))
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // Each round waits at most 100 ms and at least 1 ms, so an exit without further output is
        // caught by the state check. A negative timeout makes the deadline endless: remainingTime
        // is then -1, which gives 1 ms rounds.
        m_process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime())));
    }
}

bool ToolProcess::waitForOutput(const QByteArray &text, int timeoutMs)
{
    return waitFor(text, false, timeoutMs);
}
bool ToolProcess::waitForLog(const QByteArray &text, int timeoutMs) { return waitFor(text, true, timeoutMs); }

bool ToolProcess::waitForFinished(int timeoutMs)
{
    // Returns true at once for a process that has already ended, where waitForFinished alone would
    // return false.
    const bool finished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    collect();
    return finished;
}

bool ToolProcess::keepsRunning(int ms)
{
    // True only when the process is still running after ms; its output is collected either way.
    const bool finished = m_process.waitForFinished(ms);
    collect();
    return !finished;
}

void ToolProcess::signal(int signal)
{
    // A pid of 0 would signal the test's own process group.
    if (m_process.processId() <= 0)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), signal);
}

QByteArray ToolProcess::standardOutput()
{
    collect();
    return m_out;
}

QByteArray ToolProcess::standardError()
{
    collect();
    return m_err;
}

QByteArray ToolProcess::log()
{
    collect();
    return m_out + m_err;
}
