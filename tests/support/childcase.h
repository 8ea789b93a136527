#pragma once

#include "tests/support/testsession.h"

namespace TestSupport {

// The case this process was started for as a child of its own test binary; empty in the
// test process itself.
QString childCase();

// Runs this test binary again as the child for caseName, in env; wrapper is put in front
// of it (see dropPrivileges).
TestSession::Result runChildCase(const QString &caseName, QProcessEnvironment env,
                                 const QStringList &wrapper = {}, int timeoutMs = 30000);

// The command that runs a program as the unprivileged user nobody without groups.
QStringList dropPrivileges();

} // namespace TestSupport
