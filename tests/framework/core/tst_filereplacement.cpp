/*
 * The test program runs itself again as a child for each row, and main() picks the child path when
 * TestSupport reports a child case. The child caps file size and asks FileReplacement to write
 * content too large for the cap. The parent then checks the exit code, the printed verdict, the
 * target's content and that no other file is left.
 */
#include "framework/core/filereplacement.h"
#include "tests/support/childcase.h"
#include "tests/support/filecontent.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

const QByteArray oldContent = "old content\n";

// The child: a file-size limit far below the new content, so that writing the draft fails with an
// error, and the replacement asked for.
int replaceUnderSizeLimit(const QString &replacement)
{
    // With SIGXFSZ ignored, going past the limit gives a write error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both 1024 bytes, and the 64 KiB content below is 64 times that.
    const struct rlimit limit = { 1024, 1024 };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    const QString target = qEnvironmentVariable("VX_TST_TARGET");
    const QByteArray content(64 * 1024, 'x');
    const bool replaced = replacement == QLatin1String("replace")
        ? FileReplacement::replace(target, content)
        : FileReplacement::replaceOrOverwrite(target, content);
    // No newline is printed, because the parent compares the output byte for byte.
    std::printf("%s", replaced ? "replaced" : "not replaced");
    return 0;
}

} // namespace

class TestFileReplacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void draftNotWritten_data();
    void draftNotWritten();
};

void TestFileReplacement::draftNotWritten_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::newRow("replace") << "replace";
    QTest::newRow("replace, or overwrite where no draft can be made") << "replaceOrOverwrite";
}

// Where the draft cannot be written, nothing is replaced: the target keeps its content and no
// draft is left beside it.
void TestFileReplacement::draftNotWritten()
{
    QFETCH(QString, replacement);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(TestSupport::writeFile(target, oldContent));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_TST_TARGET"), target);

    const TestSession::Result result = TestSupport::runChildCase(replacement, env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, QByteArray("not replaced"));
    QCOMPARE(TestSupport::fileContent(target), oldContent);
    // The System flag also lists special files, so only the target itself may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList({ QStringLiteral("target") }));
}

int main(int argc, char **argv)
{
    // The child case name is the row's replacement value that runChildCase() passed on.
    const QString child = TestSupport::childCase();
    if (!child.isEmpty())
        return replaceUnderSizeLimit(child);
    QCoreApplication app(argc, argv);
    TestFileReplacement test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_filereplacement.moc"
