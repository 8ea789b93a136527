/*
 * Runs the windowowner helper with one window kind per argument and reads one window id per line
 * from its stdout. The constructor blocks until every id has arrived or 10 s pass without output,
 * so isReady must be checked afterwards. Closing the helper's stdin in the destructor ends its
 * read loop and lets it exit; a process still running after 5 s is stopped.
 */
#include "tests/tools/deskhand/windowownerprocess.h"

#include "tests/support/helperprocess.h"
#include "tests/tools/deskhand/x11probe.h"

WindowOwnerProcess::WindowOwnerProcess(const QStringList &kinds)
    : m_kinds(kinds)
{
    TestSupport::endWithParent(m_process);
    m_process.start(QStringLiteral(VX_WINDOWOWNER_EXE), kinds);
    // The helper prints its window ids once they all exist; no kinds means a process without windows.
    if (kinds.isEmpty())
        m_process.waitForStarted(10000);
    // Ends as soon as every id has arrived, or when a 10 s wait brings no output. A short count
    // then makes isReady fail.
    while (m_windows.size() < kinds.size() && m_process.waitForReadyRead(10000)) {
        while (m_process.canReadLine())
            m_windows.append(m_process.readLine().trimmed().toUInt());
    }
}

WindowOwnerProcess::~WindowOwnerProcess()
{
    // The helper reads stdin until it closes, so closing it is what makes the process end.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        TestSupport::stopProcess(m_process);
}

bool WindowOwnerProcess::waitUntilManaged() const
{
    X11Probe probe;
    for (int i = 0; i < m_kinds.size(); ++i) {
        const QString &kind = m_kinds.at(i);
        // Hidden windows are never mapped, so nothing would manage them.
        if (kind == QLatin1String("hidden"))
            continue;
        const bool minimised = kind == QLatin1String("iconic") || kind == QLatin1String("minimised");
        // The iconic and minimised kinds must reach the iconic state; every other kind must reach
        // the normal state.
        if (!probe.waitUntilManaged(m_windows.value(i),
                                    minimised ? X11Probe::IconicState : X11Probe::NormalState))
            return false;
    }
    return true;
}
