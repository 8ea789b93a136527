/*
 * Checks how ZelHandler's static conversions turn Zel record structs into QVariantMap and
 * QVariantList values, with no database involved. The data-driven keysAndTypes test pins each
 * map's exact key set and the stored type of selected keys. The other tests check stored values,
 * duplicate element-value names, empty nested lists, the view result's date key and list order.
 */
#include "config/zel/zelhandler.h"

#include <QtTest>

namespace {

// Builds a media file whose size, 5000000000, is beyond the 32-bit range and whose crc is -1, so
// the tests can see the size keep 64 bits and the negative crc survive; only the id changes
// between calls.
ZelMediaFile mediaFile(int id)
{
    return { id,           "file",    "png", -1,   Q_UINT64_C(5000000000),
             "http://x/f", "media/a", 3,     "g1", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)) };
}

QStringList sortedKeys(const QVariantMap &map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_ZelRecords : public QObject
{
    Q_OBJECT
private slots:
    void keysAndTypes_data();
    void keysAndTypes();
    void mediaFileValues();
    void elementValuesKeepLastOfName();
    void emptyNestedListsStayPresent();
    void viewResultUsesUtcKeyAsIs();
    void listsKeepOrder();
};

// Each row holds a converted map, its full expected key set, and key:type pairs checked against
// the QMetaType name of the stored value; keys not named in the pairs are not type-checked.
void tst_ZelRecords::keysAndTypes_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("types"); // key:type pairs that matter

    // The category and the element each carry one media file, and the element also carries one
    // value, so their nested containers are non-empty when their types are checked.
    ZelCategory category { 1, 2, "ext", "cat", QDateTime(), { mediaFile(1) } };
    ZelElement element { "g", "ext", "el", QDateTime(), { { 1, "a", "v" } }, { mediaFile(1) } };
    ZelViewResult viewResult { 1,       "",          "ds",         5,           "disp", "pcg",
                               "short", QDateTime(), { category }, { element }, {} };

    QTest::newRow("mediaFile") << ZelHandler::mediaFileToVariantMap(mediaFile(1))
                               << QStringList { "id",          "name",          "extension",
                                                "crc",         "sizeBytes",     "downloadUrl",
                                                "directory",   "zelCategoryId", "zelElementGuid",
                                                "lastModified" }
                               << QStringList { "id:int",
                                                "crc:int",
                                                "sizeBytes:qulonglong",
                                                "zelCategoryId:int",
                                                "lastModified:QDateTime",
                                                "name:QString" };
    QTest::newRow("elementValue") << ZelHandler::elementValueToVariantMap({ 1, "a", "v" })
                                  << QStringList { "id", "name", "value" }
                                  << QStringList { "id:int", "value:QString" };
    QTest::newRow("category") << ZelHandler::categoryToVariantMap(category)
                              << QStringList { "id",   "parentCategoryId", "externalId",
                                               "name", "lastModified",     "mediaFiles" }
                              << QStringList { "parentCategoryId:int", "mediaFiles:QVariantList",
                                               "lastModified:QDateTime" };
    // Element values are expected as a QVariantMap keyed by name, while media files stay a
    // QVariantList.
    QTest::newRow("element") << ZelHandler::elementToVariantMap(element)
                             << QStringList { "guid",         "externalId",    "name",
                                              "lastModified", "elementValues", "mediaFiles" }
                             << QStringList { "elementValues:QVariantMap", "mediaFiles:QVariantList" };
    QTest::newRow("viewResult") << ZelHandler::viewResultToVariantMap(viewResult)
                                << QStringList { "id",
                                                 "boxId",
                                                 "dataSourceKey",
                                                 "spotInstanceId",
                                                 "pluginInstanceDisplayName",
                                                 "pluginContainerGuid",
                                                 "pluginContainerShortName",
                                                 "lastModifiedUtc",
                                                 "categories",
                                                 "elements",
                                                 "mediaFiles" }
                                << QStringList { "spotInstanceId:int", "lastModifiedUtc:QDateTime",
                                                 "categories:QVariantList", "elements:QVariantList" };
}

void tst_ZelRecords::keysAndTypes()
{
    QFETCH(QVariantMap, map);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, types);
    // Both key lists are sorted first, so expected keys may be written in any order, but an extra
    // or a missing key still fails.
    QCOMPARE(sortedKeys(map), sorted(keys));
    for (const QString &pair : types) {
        // Splits "sizeBytes:qulonglong" into the key "sizeBytes" and the type name "qulonglong"; a
        // missing key gives an invalid variant whose empty type name never matches.
        const QString key = pair.section(':', 0, 0);
        QCOMPARE(QString::fromLatin1(map.value(key).metaType().name()), pair.section(':', 1));
    }
}

void tst_ZelRecords::mediaFileValues()
{
    const QVariantMap map = ZelHandler::mediaFileToVariantMap(mediaFile(7));
    QCOMPARE(map.value("sizeBytes").toULongLong(), Q_UINT64_C(5000000000));
    QCOMPARE(map.value("crc").toInt(), -1);
    QCOMPARE(map.value("id").toInt(), 7);
    QCOMPARE(map.value("zelElementGuid").toString(), QString("g1"));
}

void tst_ZelRecords::elementValuesKeepLastOfName()
{
    const QVariantMap map
        = ZelHandler::elementValuesToVariantMap({ { 1, "a", "x" }, { 2, "b", "y" }, { 3, "a", "z" } });
    QCOMPARE(map.size(), 2);
    const QVariantMap a = map.value("a").toMap();
    QCOMPARE(a.value("id").toInt(), 3);
    QCOMPARE(a.value("value").toString(), QString("z"));
    QCOMPARE(a.value("name").toString(), QString("a"));
}

void tst_ZelRecords::emptyNestedListsStayPresent()
{
    // A default-constructed element and category have no values or files, yet the keys must still
    // be present and hold typed empty containers.
    const QVariantMap element = ZelHandler::elementToVariantMap(ZelElement {});
    QVERIFY(element.contains("elementValues"));
    QCOMPARE(element.value("elementValues").metaType(), QMetaType::fromType<QVariantMap>());
    QVERIFY(element.value("elementValues").toMap().isEmpty());
    QCOMPARE(element.value("mediaFiles").metaType(), QMetaType::fromType<QVariantList>());
    QVERIFY(element.value("mediaFiles").toList().isEmpty());
    const QVariantMap category = ZelHandler::categoryToVariantMap(ZelCategory {});
    QVERIFY(category.contains("mediaFiles"));
    QVERIFY(category.value("mediaFiles").toList().isEmpty());
}

void tst_ZelRecords::viewResultUsesUtcKeyAsIs()
{
    // The map stores the struct's lastModified under the key lastModifiedUtc and passes the value
    // through unchanged: an invalid date stays invalid, and a local-time date keeps Qt::LocalTime
    // instead of being converted.
    ZelViewResult invalid {};
    QVariantMap map = ZelHandler::viewResultToVariantMap(invalid);
    QVERIFY(!map.contains("lastModified"));
    QVERIFY(map.contains("lastModifiedUtc"));
    QVERIFY(!map.value("lastModifiedUtc").toDateTime().isValid());

    ZelViewResult local {};
    local.lastModified = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
    map = ZelHandler::viewResultToVariantMap(local);
    QCOMPARE(map.value("lastModifiedUtc").toDateTime().timeSpec(), Qt::LocalTime);
    QCOMPARE(map.value("lastModifiedUtc").toDateTime(), local.lastModified);
}

void tst_ZelRecords::listsKeepOrder()
{
    // Ids 10, 11 and 12 at positions 0 to 2 must come back in the same positions, and an empty
    // input must give an empty list.
    QList<ZelViewResult> results(3);
    for (int i = 0; i < 3; ++i)
        results[i].id = 10 + i;
    const QVariantList list = ZelHandler::viewResultsToVariantList(results);
    QCOMPARE(list.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(list.at(i).toMap().value("id").toInt(), 10 + i);
    QVERIFY(ZelHandler::viewResultsToVariantList({}).isEmpty());
    QCOMPARE(
        ZelHandler::mediaFilesToVariantList({ mediaFile(1), mediaFile(2) }).at(1).toMap().value("id").toInt(),
        2);
}

QTEST_GUILESS_MAIN(tst_ZelRecords)
#include "tst_zelrecords.moc"
