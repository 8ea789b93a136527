#include "tests/support/ownprocess.h"

#include "tests/support/helperprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace TestSupport {

namespace {

const char ownProcessVariable[] = "VX_TEST_OWN_PROCESS";

} // namespace

TestSession::Result runProgram(const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    endWithParent(process);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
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

bool inOwnProcess() { return qEnvironmentVariableIsSet(ownProcessVariable); }

TestSession::Result runInOwnProcess(const QString &testCase, QProcessEnvironment environment, int timeoutMs)
{
    QTemporaryDir dir;
    environment.insert(QString::fromLatin1(ownProcessVariable), QStringLiteral("1"));
    const QString testLog = dir.filePath(QStringLiteral("child.txt")) + QStringLiteral(",txt");
    TestSession::Result result
        = runProgram(QCoreApplication::applicationFilePath(), { testCase, QStringLiteral("-o"), testLog },
                     environment, timeoutMs);
    // The child's verdict, for the parent's failure message.
    QFile log(dir.filePath(QStringLiteral("child.txt")));
    if (log.open(QIODevice::ReadOnly))
        result.standardError += log.readAll();
    return result;
}

} // namespace TestSupport
