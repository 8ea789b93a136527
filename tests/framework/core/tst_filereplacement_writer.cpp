#include "framework/core/filereplacement.h"

#include "tests/support/filecontent.h"

#include <QDir>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>

// Content handed over as a writer that puts it into the file piece by piece.
class TestFileReplacementWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writer_data();
    void writer();
};

void TestFileReplacementWriter::writer_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("writerSucceeds");
    QTest::newRow("pieces one after the other") << QByteArrayList { "first ", "second ", "third" } << true;
    QTest::newRow("nothing at all") << QByteArrayList {} << true;
    QTest::newRow("writer fails after a piece") << QByteArrayList { "half" } << false;
}

// Whatever the writer put into the file stands under the name only when it says it is complete; the
// old content stays otherwise, and no draft is left beside it.
void TestFileReplacementWriter::writer()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, writerSucceeds);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(TestSupport::writeFile(target, "old content"));

    const bool replaced = FileReplacement::replaceOrOverwrite(target, [&](QIODevice &file) {
        for (const QByteArray &piece : pieces) {
            if (file.write(piece) != piece.size())
                return false;
        }
        return writerSucceeds;
    });
    QCOMPARE(replaced, writerSucceeds);
    QCOMPARE(TestSupport::fileContent(target), writerSucceeds ? pieces.join() : QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList { QStringLiteral("target") });
}

QTEST_GUILESS_MAIN(TestFileReplacementWriter)
#include "tst_filereplacement_writer.moc"
