/*
 * Reruns a single case of the current test binary as a child, marked by an environment variable.
 * It returns the child's result with the child's test log appended to its standard error.
 */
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

bool inOwnProcess() { return qEnvironmentVariableIsSet(ownProcessVariable); }

TestSession::Result runInOwnProcess(const QString &testCase, QProcessEnvironment environment, int timeoutMs)
{
    QTemporaryDir dir;
    environment.insert(QString::fromLatin1(ownProcessVariable), QStringLiteral("1"));
    // The test framework's -o option takes a file name and a format separated by a comma: plain
    // text goes to child.txt, which is read back below.
    const QString testLog = dir.filePath(QStringLiteral("child.txt")) + QStringLiteral(",txt");
    TestSession::Result result
        = runProgram(QCoreApplication::applicationFilePath(), { testCase, QStringLiteral("-o"), testLog },
                     environment, timeoutMs);
    // The child's verdict, for the parent's failure message.
    QFile log(dir.filePath(QStringLiteral("child.txt")));
    // The log is read before dir, and with it the file, is removed on return.
    if (log.open(QIODevice::ReadOnly))
        result.standardError += log.readAll();
    return result;
}

} // namespace TestSupport
