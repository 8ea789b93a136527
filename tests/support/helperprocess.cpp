/*
 * Ties test child processes to the test's lifetime and stops them, first with SIGTERM, then by
 * force.
 */
#include "tests/support/helperprocess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace TestSupport {

void endWithParent(QProcess &process)
{
    // The parent's pid is captured before the fork, so the child can compare getppid against it.
    process.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before the request took effect.
        if (::getppid() != parent)
            ::_exit(1);
    });
}

void stopProcess(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // Without an exit within graceMs, SIGKILL follows with another wait of up to graceMs, so a
    // stop can take about twice graceMs.
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(graceMs);
    }
}

} // namespace TestSupport
