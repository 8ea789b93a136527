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
    QProcess process;
    endWithParent(process);
    process.setProcessEnvironment(env);
    process.start(command.takeFirst(), command);
    TestSession::Result result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished)
        stopProcess(process);
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QStringList dropPrivileges()
{
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--clear-groups") };
}

} // namespace TestSupport
