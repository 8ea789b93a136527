#pragma once

#include "tests/support/testsession.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace TestSupport {

// True in a test binary that runInOwnProcess started: the case then does its work
// instead of starting itself again.
bool inOwnProcess();

// Runs one case ("function" or "function:row") of the running test binary in a
// process of its own, for cases that change process-wide state. The test
// framework's own output goes to a file, so the child's standard output holds only
// what the case printed; a failing check in the child gives a non-zero exit code.
TestSession::Result runInOwnProcess(const QString &testCase, QProcessEnvironment environment,
                                    int timeoutMs = 30000);

} // namespace TestSupport
