#include "framework/platform/nativepath.h"

#include <QTest>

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

    QTest::newRow("default root") << "C:\\REVududi" << "/REVududi";
    QTest::newRow("db file") << "C:\\REVududi\\data\\db\\config.db" << "/REVududi/data/db/config.db";
    QTest::newRow("lower-case drive") << "d:\\x\\" << "/x/";
    QTest::newRow("override root") << "/tmp/root\\data\\db\\" << "/tmp/root/data/db/";
    QTest::newRow("doubled separator kept") << "/tmp/root\\\\db" << "/tmp/root//db";
    QTest::newRow("drive only at the start") << "/p/C:\\REVududi" << "/p/C:/REVududi";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("relative") << "logs\\a.log" << "logs/a.log";
}

void TestNativePath::convert()
{
    QFETCH(QString, layoutPath);
    QFETCH(QString, native);
    QCOMPARE(QString::fromStdString(Platform::nativePath(layoutPath.toStdString())), native);
}

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_nativepath.moc"
