#include "tests/tools/deskhand/windowownerprocess.h"

#include "tests/support/helperprocess.h"

WindowOwnerProcess::WindowOwnerProcess(const QStringList &kinds)
{
    TestSupport::endWithParent(m_process);
    m_process.start(QStringLiteral(VX_WINDOWOWNER_EXE), kinds);
    // The helper prints its window ids once they all exist; no kinds means a process without windows.
    if (kinds.isEmpty())
        m_process.waitForStarted(10000);
    while (m_windows.size() < kinds.size() && m_process.waitForReadyRead(10000)) {
        while (m_process.canReadLine())
            m_windows.append(m_process.readLine().trimmed().toUInt());
    }
}

WindowOwnerProcess::~WindowOwnerProcess()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000))
        TestSupport::stopProcess(m_process);
}
