/*
 * Starts an X client and polls the display every 10 ms for a top-level window of its pid, for up
 * to 15 s or until the client stops running. m_window stays 0 if none shows or the start fails.
 */
#include "tests/tools/deskhand/clientprocess.h"

#include "tests/support/helperprocess.h"
#include "tests/tools/deskhand/x11probe.h"

#include <QDeadlineTimer>
#include <QTest>

ClientProcess::ClientProcess(const QString &program, const QStringList &arguments)
{
    TestSupport::endWithParent(m_process);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000))
        return;
    X11Probe probe;
    QDeadlineTimer deadline(15000);
    while (!(m_window = probe.clientOf(pid())) && !deadline.hasExpired()
           && m_process.state() == QProcess::Running)
        QTest::qWait(10);
}

ClientProcess::~ClientProcess() { TestSupport::stopProcess(m_process); }
