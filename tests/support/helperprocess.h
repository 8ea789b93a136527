#pragma once

#include <QProcess>

namespace TestSupport {

// Children started for a test end with the test process, even when it crashes:
// the kernel sends them SIGTERM when their parent thread dies.
void endWithParent(QProcess &process);

// Stops a child with SIGTERM, then SIGKILL if it does not end in time.
void stopProcess(QProcess &process, int graceMs = 3000);

} // namespace TestSupport
