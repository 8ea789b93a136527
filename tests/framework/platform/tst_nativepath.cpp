/*
 * Checks, on a table of cases, that Platform::nativePath turns a layout path into a native one. A
 * drive letter of either case is dropped only at the very start, and every backslash becomes one
 * slash, so a doubled separator stays doubled. Empty, relative or already slashed paths keep their
 * form.
 */
#include "framework/platform/nativepath.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestNativePath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convert_data();
    void convert();
};

void TestNativePath::convert_data()
{
    QTest::addColumn<QString>("layoutPath");
    QTest::addColumn<QString>("native");

    QTest::newRow("default root") << u"C:\\REVududi"_s << u"/REVududi"_s;
    QTest::newRow("db file") << u"C:\\REVududi\\data\\db\\config.db"_s << u"/REVududi/data/db/config.db"_s;
    QTest::newRow("lower-case drive") << u"d:\\x\\"_s << u"/x/"_s;
    QTest::newRow("override root") << u"/tmp/root\\data\\db\\"_s << u"/tmp/root/data/db/"_s;
    QTest::newRow("doubled separator kept") << u"/tmp/root\\\\db"_s << u"/tmp/root//db"_s;
    QTest::newRow("drive only at the start") << u"/p/C:\\REVududi"_s << u"/p/C:/REVududi"_s;
    QTest::newRow("empty") << u""_s << u""_s;
    QTest::newRow("relative") << u"logs\\a.log"_s << u"logs/a.log"_s;
}

void TestNativePath::convert()
{
    QFETCH(QString, layoutPath);
    QFETCH(QString, native);
    // Goes through std::string both ways, the type nativePath takes and returns.
    QCOMPARE(QString::fromStdString(Platform::nativePath(layoutPath.toStdString())), native);
}

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_nativepath.moc"
