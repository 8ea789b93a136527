/*
 * Checks MiscCommon::toolName against a table: the result is the application name with vx put in
 * front. This holds for an empty name, which gives just vx, and for characters beyond Latin-1,
 * which must come back unchanged.
 */
#include "framework/core/misccommon.h"

#include <QTest>

using namespace Qt::StringLiterals;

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

    QTest::newRow("Deskhand") << u"Deskhand"_s << u"vxDeskhand"_s;
    QTest::newRow("Startup") << u"Startup"_s << u"vxStartup"_s;
    QTest::newRow("empty") << u""_s << u"vx"_s;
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
