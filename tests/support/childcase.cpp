/*
 * Lets a test binary run itself again as a child process for one named case. The case name travels
 * in an environment variable, which childCase reads back in the child.
 */
#include "tests/support/childcase.h"

#include "tests/support/helperprocess.h"

#include <QCoreApplication>
#include <QProcess>

namespace TestSupport {

namespace {
const char childCaseVariable[] = "VX_TEST_CHILD_CASE";
}

QString childCase() { return qEnvironmentVariable(childCaseVariable); }

TestSession::Result runChildCase(const QString &caseName, QProcessEnvironment env, const QStringList &wrapper,
                                 int timeoutMs)
{
    env.insert(QLatin1String(childCaseVariable), caseName);
    QStringList command = wrapper;
    command << QCoreApplication::applicationFilePath();
    // The wrapper's first word, if there is one, becomes the program and the binary becomes its
    // argument. With no wrapper the binary runs directly.
    const QString program = command.takeFirst();
    return runProgram(program, command, env, timeoutMs);
}

QStringList dropPrivileges()
{
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--clear-groups") };
}

} // namespace TestSupport
