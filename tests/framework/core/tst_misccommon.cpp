#include "framework/core/misccommon.h"

#include <QTest>

class TestMiscCommon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolName_data();
    void toolName();
};

void TestMiscCommon::toolName_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Deskhand") << "Deskhand"
                              << "vxDeskhand";
    QTest::newRow("Startup") << "Startup"
                             << "vxStartup";
    QTest::newRow("empty") << ""
                           << "vx";
    // Beyond Latin-1, so that only a UTF-8 round trip keeps it.
    QTest::newRow("non-ASCII") << QStringLiteral("Größe€ツ") << QStringLiteral("vxGröße€ツ");
}

void TestMiscCommon::toolName()
{
    QFETCH(QString, appName);
    QFETCH(QString, expected);

    QCOMPARE(MiscCommon::toolName(appName), expected);
}

QTEST_GUILESS_MAIN(TestMiscCommon)
#include "tst_misccommon.moc"
