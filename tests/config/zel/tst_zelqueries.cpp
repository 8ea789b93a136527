/*
 * Runs ZelHandler's read queries against a fixture of three boxes: the default '' box, box A and,
 * for view results only, a NULL box. It checks which rows each query returns, how filters,
 * ordering and nested lists behave, what it logs, and how it fails. init gives each test a fresh
 * ZelTestDb, a handler framed by removeConnection and open(), and then the fixture rows; cleanup
 * removes the connection before the handler and the database are destroyed. Table-driven tests
 * wrap each call in a Check, a function from handler to QVariant, so one test body compares many
 * queries. The last tests break the file or skip opening to see the empty results and warnings.
 */
#include "config/zel/zelhandler.h"
#include "zeltestdb.h"

#include <QThread>
#include <QtTest>

#include <functional>

namespace {

// Three boxes with overlapping ids: the default box "", box "A" and, for view
// results only (the other tables cannot hold it), no box at all.
const QStringList boxFixture {
    "INSERT INTO ZelViewResults VALUES "
    "('', 1, 'ds1', 5, 'Disp', 'pcg-1', 'plug', '2024-01-02T03:04:05'),"
    "('', 2, 'ds2', -1, 'Disp', 'pcg-2', 'plug2', '2024-01-02T03:04:05'),"
    "('', 3, 'ds1', 7, 'Other', 'pcg-3', 'plug', '2024-01-02T03:04:05'),"
    "('A', 1, 'ds1', 5, 'DispA', 'pcg-A', 'plug', '2024-01-02T03:04:05'),"
    "(NULL, 1, 'ds1', 5, 'Disp', 'pcg-N', 'plug', '2024-01-02T03:04:05'),"
    "(NULL, 9, 'ds1', 8, 'N', 'pcg-N', 'n', '2024-01-02T03:04:05'),"
    "(NULL, 9, 'ds1', 8, 'N', 'pcg-N', 'n', '2024-01-02T03:04:05'),"
    "(NULL, 9, 'ds1', 8, 'N', 'pcg-N', 'n', '2024-01-02T03:04:05')",
    "INSERT INTO ZelCategories VALUES ('', 10, 0, 'cat10', 'Cat 10', '2024-01-01T00:00:00'),"
    "('', 11, 10, 'cat11', 'Cat 11', '2024-01-01T00:00:00'),"
    "('A', 10, 0, 'catA10', 'Cat A10', '2024-01-01T00:00:00')",
    // ('A', 11, 1) points at a category that exists only in the default box.
    "INSERT INTO ZelViewResultZelCategory VALUES ('', 10, 1), ('', 11, 2), ('A', 10, 1), ('A', 11, 1)",
    "INSERT INTO ZelElements VALUES ('', 'g1', 'e1', 'Elem1', '2024-01-01T00:00:00'),"
    "('', 'g2', 'e2', 'Elem2', '2024-01-01T00:00:00'), ('A', 'g1', 'eA1', 'ElemA1', '2024-01-01T00:00:00')",
    // ('A', 'g2', 1) points at an element, ('A', 'g1', 3) at a view result, that exist only in the
    // default box.
    "INSERT INTO ZelViewResultZelElement VALUES ('', 'g1', 1), ('', 'g2', 1), ('A', 'g1', 1), ('A', 'g2', 1),"
    "('A', 'g1', 3)",
    "INSERT INTO ZelElementValues VALUES ('', 1, 'a', 'va', 'g1'), ('', 2, 'b', 'vb', 'g1'),"
    "('A', 1, 'a', 'vA', 'g1')",
    "INSERT INTO ZelMediaFiles VALUES "
    "('', 100, 'f1', 'jpg', 4294967295, 5000000000, 'http://h/f1', 'media\\b', 10, 'g1', "
    "'2024-01-01T00:00:00', 1),"
    "('', 101, 'f2', 'jpg', 7, 10, 'http://h/f2', 'media\\a', NULL, 'g1', '2024-01-01T00:00:00', 0),"
    "('A', 100, 'fA', 'png', 1, 1, 'http://h/fA', 'mediaA\\x', 10, 'g1', '2024-01-01T00:00:00', 1)",
    "INSERT INTO ZelElementZelCategory VALUES ('', 10, 'g1'), ('', 11, 'g1'), ('A', 10, 'g1')",
};

using Check = std::function<QVariant(ZelHandler &)>;

// Takes one key from each map as text, keeping order; a missing key gives an empty string.
QStringList field(const QVariantList &maps, const QString &key)
{
    QStringList values;
    for (const QVariant &map : maps)
        values.append(map.toMap().value(key).toString());
    return values;
}

// Sorts a copy, for queries whose row order is not fixed.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Lets Check serve as a QTest data column and sit in a QVariant.
Q_DECLARE_METATYPE(Check)

class tst_ZelQueries : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scalarQueries_data();
    void scalarQueries();
    void duplicateRowsWarnOnce();
    void categoriesOfSpotInstance_data();
    void categoriesOfSpotInstance();
    void mediaFilesKeepChecksumAndSize();
    void elementsOfViewResult_data();
    void elementsOfViewResult();
    void elementsOfOtherBoxes();
    void elementOrder_data();
    void elementOrder();
    void externalIdMaps();
    void viewResults_data();
    void viewResults();
    void viewResultBySpotInstance();
    void subQueryFailuresFollowTheirRow();
    void callerTextIsPlainText_data();
    void callerTextIsPlainText();
    void notADatabase();
    void neverOpeningQueriesFailUntilOpen();
    void externalIdQueryOpensFreshThread();

private:
    // Made anew in init for each test, so changes such as the renamed table do not reach the next
    // test.
    std::unique_ptr<ZelTestDb> m_db;
    std::unique_ptr<ZelHandler> m_handler;
};

void tst_ZelQueries::init()
{
    // The database object comes first, then the handler, which is opened after removeConnection.
    m_db = std::make_unique<ZelTestDb>();
    m_handler = std::make_unique<ZelHandler>();
    m_handler->removeConnection();
    m_handler->open();
    QVERIFY(m_handler->isOpen());
    // Rows go in after open(), through the test database's own connection.
    QVERIFY(m_db->exec(boxFixture));
}

void tst_ZelQueries::cleanup()
{
    // The connection is removed first, then the handler and the file are destroyed.
    m_handler->removeConnection();
    m_handler.reset();
    m_db.reset();
}

void tst_ZelQueries::scalarQueries_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QVariant>("expected");
    // A null QString selects the NULL-box rows, unlike "", which is the default box.
    const QString none; // null: rows of no box
    auto row
        = [](const char *name, Check check, QVariant expected) { QTest::newRow(name) << check << expected; };
    row(
        "category in default box", [](ZelHandler &h) { return h.categoryExists("", 11); }, true);
    row(
        "category only in other box", [](ZelHandler &h) { return h.categoryExists("A", 11); }, false);
    row(
        "category with null box", [none](ZelHandler &h) { return h.categoryExists(none, 10); }, false);
    row(
        "element in box A", [](ZelHandler &h) { return h.elementExists("A", "g1"); }, true);
    row(
        "element only in default box", [](ZelHandler &h) { return h.elementExists("A", "g2"); }, false);
    row(
        "media file", [](ZelHandler &h) { return h.mediaFileExists("", 101); }, true);
    row(
        "media file other box", [](ZelHandler &h) { return h.mediaFileExists("A", 101); }, false);
    row(
        "view result of no box", [none](ZelHandler &h) { return h.viewResultExists(none, 1); }, true);
    row(
        "view result unknown box", [](ZelHandler &h) { return h.viewResultExists("B", 1); }, false);
    row(
        "empty box is not null box", [](ZelHandler &h) { return h.viewResultExists("", 9); }, false);
    row(
        "spot instance", [](ZelHandler &h) { return h.spotInstanceIdExists("", 7); }, true);
    row(
        "spot instance other box", [](ZelHandler &h) { return h.spotInstanceIdExists("A", 7); }, false);
    // Two, from the links (A,10,1) and (A,11,1), although category 11 exists only in the default
    // box: the count does not check the category table.
    row(
        "category count", [](ZelHandler &h) { return h.getCategoryCountForViewResult("A", 1); }, 2);
    // Without a box the default box is used, where only ('',10,1) links view result 1.
    row(
        "category count default", [](ZelHandler &h) { return h.getCategoryCountForViewResult(1); }, 1);
    row(
        "category count none", [](ZelHandler &h) { return h.getCategoryCountForViewResult(42); }, 0);
    // g1 and g2 are both linked to default view result 1.
    row(
        "element count default", [](ZelHandler &h) { return h.getElementCountForViewResult(1); }, 2);
    row(
        "element count null box", [none](ZelHandler &h) { return h.getElementCountForViewResult(none, 1); },
        0);
    // g1 has media\b on file 100 and media\a on file 101; media/a comes back, so the pick is not
    // by lowest id, and backslashes become slashes.
    row(
        "directory first in order, slashes",
        [](ZelHandler &h) { return h.getMediaFileDirectoryByElementGUID("g1"); }, "media/a");
    row(
        "directory of box A", [](ZelHandler &h) { return h.getMediaFileDirectoryByElementGUID("A", "g1"); },
        "mediaA/x");
    row(
        "directory without files is null",
        [](ZelHandler &h) { return h.getMediaFileDirectoryByElementGUID("g2").isNull(); }, true);
    row(
        "category ids",
        [](ZelHandler &h) {
            // Two calls because the order of the ids is not fixed; sorting their text gives a
            // stable comparison.
            return QVariant::fromValue(
                sorted(QStringList { QString::number(h.getCategoryIDsForElement("g1").value(0)),
                                     QString::number(h.getCategoryIDsForElement("g1").value(1)) }));
        },
        QStringList { "10", "11" });
    row(
        "category ids of box A",
        [](ZelHandler &h) { return QVariant::fromValue(h.getCategoryIDsForElement("A", "g1")); },
        QVariant::fromValue(QList<int> { 10 }));
    row(
        "category ids none", [](ZelHandler &h) { return h.getCategoryIDsForElement("g2").isEmpty(); }, true);
}

void tst_ZelQueries::scalarQueries()
{
    QFETCH(Check, check);
    QFETCH(QVariant, expected);
    MessageRecorder recorder;
    // Every row must also log no warnings.
    QCOMPARE(check(*m_handler), expected);
    QCOMPARE(zelMessages(recorder, QtWarningMsg), QStringList());
}

void tst_ZelQueries::duplicateRowsWarnOnce()
{
    MessageRecorder recorder;
    // Id 9 occurs three times in the NULL box, giving one duplicate warning.
    QVERIFY(m_handler->viewResultExists(QString(), 9));
    QCOMPARE(zelMessages(recorder, QtWarningMsg),
             QStringList { "Multiple ZelViewResults with the same ID 9 !!!!" });
    // Spot instance 8 is on the same three rows, yet no second warning is added.
    QVERIFY(m_handler->spotInstanceIdExists(QString(), 8));
    QCOMPARE(zelMessages(recorder, QtWarningMsg).size(), 1);
}

void tst_ZelQueries::categoriesOfSpotInstance_data()
{
    QTest::addColumn<QString>("boxid");
    QTest::addColumn<int>("siid");
    QTest::addColumn<QString>("dataSourceKey");
    QTest::addColumn<QStringList>("externalIds");
    // Box '' and spot 5 select view result 1 (ds1), linked to category 10, and the spot -1 view
    // result 2 (ds2), linked to 11; ds1 keeps only 10, and spot 99 keeps only the -1 row's 11.
    QTest::newRow("own and -1 view results") << "" << 5 << QString() << QStringList { "cat10", "cat11" };
    QTest::newRow("empty key is no filter") << "" << 5 << "" << QStringList { "cat10", "cat11" };
    QTest::newRow("data source narrows") << "" << 5 << "ds1" << QStringList { "cat10" };
    QTest::newRow("only -1 for other spot") << "" << 99 << QString() << QStringList { "cat11" };
    // Box A's view result 1 links 10 and 11, but only 10 exists in box A, giving catA10.
    QTest::newRow("box A does not join default rows") << "A" << 5 << QString() << QStringList { "catA10" };
    QTest::newRow("null box has no categories") << QString() << 5 << QString() << QStringList();
}

void tst_ZelQueries::categoriesOfSpotInstance()
{
    QFETCH(QString, boxid);
    QFETCH(int, siid);
    QFETCH(QString, dataSourceKey);
    QFETCH(QStringList, externalIds);
    // A null key calls the two-argument overload, an empty one the three-argument overload, which
    // the data shows does not filter.
    const QVariantList list = dataSourceKey.isNull()
        ? m_handler->getCategoriesBySIIDVariantList(boxid, siid)
        : m_handler->getCategoriesBySIIDVariantList(boxid, siid, dataSourceKey);
    QCOMPARE(sorted(field(list, "externalId")), externalIds);
    for (const QVariant &entry : list) {
        const QVariantMap category = entry.toMap();
        const QStringList files = field(category.value("mediaFiles").toList(), "name");
        // Category 10 carries f1 in the default box and fA in box A; category 11 has no files.
        if (category.value("id").toInt() == 10)
            QCOMPARE(files, boxid == "A" ? QStringList { "fA" } : QStringList { "f1" });
        else
            QCOMPARE(files, QStringList());
    }
}

void tst_ZelQueries::mediaFilesKeepChecksumAndSize()
{
    const QVariantList files = m_handler->getMediaFilesByCategoryVariantList("", 10);
    QCOMPARE(files.size(), 1);
    const QVariantMap file = files.first().toMap();
    // The fixture's 4294967295 is expected back as crc -1, and 5000000000 as an unsigned 64-bit
    // size.
    QCOMPARE(file.value("crc").toInt(), -1);
    QCOMPARE(file.value("sizeBytes").toULongLong(), Q_UINT64_C(5000000000));
    // The directory keeps its backslash here, unlike getMediaFileDirectoryByElementGUID.
    QCOMPARE(file.value("directory").toString(), QString("media\\b"));
    // lastModified comes back as a QDateTime, not as text.
    QCOMPARE(file.value("lastModified").toDateTime(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    // By element g1 both files come back, though only f1 belongs to category 10.
    QCOMPARE(sorted(field(m_handler->getMediaFilesByElementGUIDVariantList("", "g1"), "name")),
             (QStringList { "f1", "f2" }));
    QCOMPARE(field(m_handler->getMediaFilesByElementGUIDVariantList("A", "g1"), "name"),
             QStringList { "fA" });
    // A null box matches no media rows.
    QVERIFY(m_handler->getMediaFilesByElementGUIDVariantList(QString(), "g1").isEmpty());
}

void tst_ZelQueries::elementsOfViewResult_data()
{
    QTest::addColumn<QStringList>("externalIDs");
    QTest::addColumn<QStringList>("externalGUIDs");
    QTest::addColumn<int>("categoryId");
    QTest::addColumn<QStringList>("guids");
    // View result 1 of the default box links g1 and g2.
    QTest::newRow("all of the default box")
        << QStringList() << QStringList() << 0 << QStringList { "g1", "g2" };
    // External ids and GUIDs filter together: e2 with {g1,g2} leaves g2, and e2 with g1 alone
    // leaves nothing.
    QTest::newRow("two guids, one external id")
        << QStringList { "e2" } << QStringList { "g1", "g2" } << 0 << QStringList { "g2" };
    QTest::newRow("guid and external id disagree")
        << QStringList { "e2" } << QStringList { "g1" } << 0 << QStringList();
    // The category filter follows the view result's links: ('',10,1) keeps both elements though
    // only g1 is tied to category 10, while 11 is linked to view result 2, giving nothing.
    QTest::newRow("linked category keeps all")
        << QStringList() << QStringList() << 10 << QStringList { "g1", "g2" };
    QTest::newRow("unlinked category") << QStringList() << QStringList() << 11 << QStringList();
    // A negative category id, like 0, applies no filter.
    QTest::newRow("negative category is no filter")
        << QStringList() << QStringList() << -3 << QStringList { "g1", "g2" };
}

void tst_ZelQueries::elementsOfViewResult()
{
    QFETCH(QStringList, externalIDs);
    QFETCH(QStringList, externalGUIDs);
    QFETCH(int, categoryId);
    QFETCH(QStringList, guids);
    // The overload without a box works on the default box; orderBy is null here.
    const QVariantList list = m_handler->getElementsForViewResultVariantList(1, externalIDs, externalGUIDs,
                                                                             QString(), categoryId);
    QCOMPARE(sorted(field(list, "guid")), guids);
    for (const QVariant &entry : list) {
        const QVariantMap element = entry.toMap();
        // The list query leaves elementValues empty even for g1, which has values.
        QVERIFY(element.value("elementValues").toMap().isEmpty());
        const int files = element.value("mediaFiles").toList().size();
        // g1 has f1 and f2; g2 has no files.
        QCOMPARE(files, element.value("guid") == "g1" ? 2 : 0);
    }
}

void tst_ZelQueries::elementsOfOtherBoxes()
{
    // Box A links g2, which exists only in the default box: the join must not pair them.
    QList<ZelElement> elements = m_handler->getElementsForViewResult("A", 1, {}, {}, QString(), 0);
    QCOMPARE(elements.size(), 1);
    QCOMPARE(elements.first().externalId, QString("eA1"));
    QCOMPARE(elements.first().mediaFiles.size(), 1);
    QCOMPARE(elements.first().mediaFiles.first().name, QString("fA"));
    // The link (A,10,1) keeps eA1; (A,11,1) points at a category missing from box A, so filtering
    // by 11 yields nothing.
    QCOMPARE(m_handler->getElementsForViewResult("A", 1, {}, {}, QString(), 10).size(), 1);
    QCOMPARE(m_handler->getElementsForViewResult("A", 1, {}, {}, QString(), 11).size(), 0);
    // Box A links g1 to view result 3, which exists only in the default box, so nothing comes
    // back.
    QVERIFY(m_handler->getElementsForViewResult("A", 3, {}, {}, QString(), 0).isEmpty());
    // The NULL box has a view result 1 but no element links.
    QVERIFY(m_handler->getElementsForViewResult(QString(), 1, {}, {}, QString(), 0).isEmpty());
    // Only box A's value for g1 counts, not the default box's two.
    QCOMPARE(m_handler->getElementsValuesForElement("A", "g1").size(), 1);
}

void tst_ZelQueries::elementOrder_data()
{
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<QStringList>("names");
    // Column names match in any case and take an optional direction.
    QTest::newRow("name descending") << "Name DESC" << QStringList { "Elem2", "Elem1" };
    QTest::newRow("name, lower case") << "name asc" << QStringList { "Elem1", "Elem2" };
    // Order by e1 then e2 puts Elem1 first.
    QTest::newRow("external id") << "ExternalId" << QStringList { "Elem1", "Elem2" };
    QTest::newRow("guid descending") << "Guid DESC" << QStringList { "Elem2", "Elem1" };
}

void tst_ZelQueries::elementOrder()
{
    QFETCH(QString, orderBy);
    QFETCH(QStringList, names);
    QCOMPARE(field(m_handler->getElementsForViewResultVariantList(1, {}, {}, orderBy), "name"), names);
}

void tst_ZelQueries::externalIdMaps()
{
    // cat10 matches with ds1 through view result 1, which links it.
    QVariantMap category = m_handler->getCategoryByExternalIDVariantMap("", "cat10", "ds1");
    QCOMPARE(category.value("id").toInt(), 10);
    // lastModified stays text in this map, unlike in the media file maps.
    QCOMPARE(category.value("lastModified").metaType(), QMetaType::fromType<QString>());
    QCOMPARE(category.value("lastModified").toString(), QString("2024-01-01T00:00:00"));
    QCOMPARE(field(category.value("mediaFiles").toList(), "name"), QStringList { "f1" });
    // Element external ids follow ZelElementZelCategory, where only g1 is tied to 10.
    QCOMPARE(category.value("elementExternalIds").toList(), QVariantList { "e1" });
    // ds2 is the key of view result 2, which links 11, not 10; an empty key matches nothing rather
    // than everything.
    QVERIFY(m_handler->getCategoryByExternalIDVariantMap("", "cat10", "ds2").isEmpty());
    QVERIFY(m_handler->getCategoryByExternalIDVariantMap("", "cat10", "").isEmpty());
    category = m_handler->getCategoryByExternalIDVariantMap("A", "catA10", "ds1");
    QCOMPARE(category.value("elementExternalIds").toList(), QVariantList { "eA1" });

    QVariantMap element = m_handler->getElementByExternalIDVariantMap("A", "eA1", "ds1");
    QCOMPARE(element.value("guid").toString(), QString("g1"));
    // Box A ties g1 to category 10, whose external id there is catA10.
    QCOMPARE(element.value("categoryExternalId").toString(), QString("catA10"));
    const QVariantMap values = element.value("elementValues").toMap();
    // Values are keyed by their name, and only box A's 'a' row is included.
    QCOMPARE(values.keys(), QStringList { "a" });
    QCOMPARE(values.value("a").toMap().value("value").toString(), QString("vA"));
    QCOMPARE(field(element.value("mediaFiles").toList(), "name"), QStringList { "fA" });

    element = m_handler->getElementByExternalIDVariantMap("", "e2", "ds1");
    QCOMPARE(element.value("name").toString(), QString("Elem2"));
    // e2 has no category link, so the key is missing rather than empty.
    QVERIFY(!element.contains("categoryExternalId"));
    // The NULL box holds no elements.
    QVERIFY(m_handler->getElementByExternalIDVariantMap(QString(), "e1", "ds1").isEmpty());
}

void tst_ZelQueries::viewResults_data()
{
    QTest::addColumn<Check>("query");
    QTest::addColumn<QStringList>("rows"); // boxId|id|spotInstanceId, sorted
    const QString none;
    // Turns each view result into boxId|id|spotInstanceId, with a NULL or empty box printing as
    // nothing before the first bar; a row with elements or media files filled in adds a marker
    // line no expected list contains.
    auto rows = [](const QVariantList &list) {
        QStringList out;
        for (const QVariant &entry : list) {
            const QVariantMap map = entry.toMap();
            out.append(QString("%1|%2|%3")
                           .arg(map.value("boxId").toString(), map.value("id").toString(),
                                map.value("spotInstanceId").toString()));
            if (!map.value("elements").toList().isEmpty() || !map.value("mediaFiles").toList().isEmpty())
                out.append("unexpected content");
        }
        out.sort();
        return QVariant(out);
    };
    // Spot 5 also brings in the default box's spot -1 row, id 2.
    QTest::newRow("spot instance with -1")
        << Check([rows](ZelHandler &h) { return rows(h.getViewResultsBySIIDVariantList(5)); })
        << QStringList { "|1|5", "|2|-1" };
    QTest::newRow("spot instance -1 alone")
        << Check([rows](ZelHandler &h) { return rows(h.getViewResultsBySIIDVariantList(-1)); })
        << QStringList { "|2|-1" };
    QTest::newRow("box A") << Check([rows](ZelHandler &h) {
        return rows(h.getViewResultsBySIIDVariantList("A", 5));
    }) << QStringList { "A|1|5" };
    // The null box gives its own row for id 1 and no -1 row, since the NULL box has none.
    QTest::newRow("null box") << Check([rows, none](ZelHandler &h) {
        return rows(h.getViewResultsBySIIDVariantList(none, 5));
    }) << QStringList { "|1|5" };
    // Without a box only default rows count: box A's row and the NULL rows with the same plugin,
    // display name or key are left out.
    QTest::newRow("plugin name") << Check([rows](ZelHandler &h) {
        return rows(h.getViewResultByPluginNameVariantList("plug"));
    }) << QStringList { "|1|5", "|3|7" };
    QTest::newRow("display name") << Check([rows](ZelHandler &h) {
        return rows(h.getViewResultByPluginInstanceDisplayNameVariantList("Disp"));
    }) << QStringList { "|1|5", "|2|-1" };
    QTest::newRow("data source") << Check([rows](ZelHandler &h) {
        return rows(h.getViewResultsByDataSourceKeyVariantList("ds1"));
    }) << QStringList { "|1|5", "|3|7" };
}

void tst_ZelQueries::viewResults()
{
    QFETCH(Check, query);
    QFETCH(QStringList, rows);
    QCOMPARE(query(*m_handler).toStringList(), rows);
}

void tst_ZelQueries::viewResultBySpotInstance()
{
    QVariantMap map = m_handler->getViewResultBySIIDVariantMap(5, "ds1");
    QCOMPARE(map.value("id").toInt(), 1);
    QCOMPARE(map.value("pluginContainerGuid").toString(), QString("pcg-1"));
    QCOMPARE(map.value("lastModifiedUtc").toDateTime().timeSpec(), Qt::UTC);
    // The stored text is read as local time and handed back converted to UTC.
    QCOMPARE(map.value("lastModifiedUtc").toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toUTC());
    // The categories of every view result of the box and key on this spot instance or -1.
    QCOMPARE(field(map.value("categories").toList(), "externalId"), QStringList { "cat10" });
    // An empty key, or a spot with no view result, gives an empty map.
    QVERIFY(m_handler->getViewResultBySIIDVariantMap(5, "").isEmpty());
    QVERIFY(m_handler->getViewResultBySIIDVariantMap(6, "ds1").isEmpty());
    // The box overload finds box A's own row.
    map = m_handler->getViewResultBySIIDVariantMap("A", 5, "ds1");
    QCOMPARE(map.value("pluginInstanceDisplayName").toString(), QString("DispA"));
    QCOMPARE(map.value("boxId").toString(), QString("A"));

    // A -1 row of the list query gets the categories of the spot instance asked for, of its own key.
    const QVariantList list = m_handler->getViewResultsBySIIDVariantList(7);
    QCOMPARE(sorted(field(list, "id")), (QStringList { "2", "3" }));
    for (const QVariant &entry : list) {
        const QVariantMap viewResult = entry.toMap();
        // View result 2 keeps its own link to cat11; view result 3 (ds1) has no links, and no ds1
        // row sits on spot -1.
        const QStringList expected
            = viewResult.value("id").toInt() == 2 ? QStringList { "cat11" } : QStringList();
        QCOMPARE(field(viewResult.value("categories").toList(), "externalId"), expected);
    }
}

// With the media files unreadable, each view result's category query reports its failure right
// after that view result's own line, before the next row is taken.
void tst_ZelQueries::subQueryFailuresFollowTheirRow()
{
    // Renaming the table makes each media-file sub-query fail while the view-result query itself
    // still works.
    QVERIFY(m_db->exec({ "ALTER TABLE ZelMediaFiles RENAME TO ZelMediaFilesGone" }));
    MessageRecorder recorder;
    // Rows 1 (ds1) and 2 (-1, ds2) answer spot instance 5; each has one category.
    const QVariantList list = m_handler->getViewResultsBySIIDVariantList(5);
    QCOMPARE(list.size(), 2);
    QStringList lines = recorder.lines("zelhandler");
    // The third line is the first failure's warning naming the function; it is kept word for word
    // in the comparison.
    const QString signature = lines.value(2);
    QVERIFY2(signature.startsWith("warning: ") && signature.contains("getMediaFilesByCategory"),
             qPrintable(lines.join('\n')));
    // The driver's error text is not ours to pin down.
    for (QString &line : lines)
        if (line.startsWith("warning: ") && line != signature)
            line = "warning: <error>";
    const QStringList row { "debug: new ZelViewResult",
                            "critical: getMediaFilesByCategory: Couldn't execute SQL query.", signature,
                            "warning: <error>" };
    // The same four-line block for each of the two rows, in row order.
    QCOMPARE(lines, row + row);
}

void tst_ZelQueries::callerTextIsPlainText_data()
{
    QTest::addColumn<QString>("text");
    // Each text is tried as box, key, display name, id list and order; all must be taken as plain
    // text.
    QTest::newRow("quote") << "A' OR '1'='1";
    QTest::newRow("statement") << "A'; DROP TABLE ZelViewResults; --";
    QTest::newRow("keywords") << "\" OR 1=1 UNION SELECT * FROM ZelViewResults --";
    QTest::newRow("placeholder") << ":boxid";
    QTest::newRow("beyond ASCII") << QString::fromUtf8("Grüße ☃ \xF0\x9F\x98\x80");
}

void tst_ZelQueries::callerTextIsPlainText()
{
    QFETCH(QString, text);
    // The text is stored as a box id, with 'k' and 'd' prefixes in the key and display name, and
    // its quotes doubled for the SQL literal.
    QVERIFY(m_db->exec({ QString("INSERT INTO ZelViewResults VALUES ('%1', 50, 'k%1', 50, 'd%1', 'p', 's', "
                                 "'2024-01-01T00:00:00')")
                             .arg(QString(text).replace("'", "''")) }));
    // Only id 50 exists in that box.
    QVERIFY(!m_handler->viewResultExists(text, 1));
    QVERIFY(m_handler->viewResultExists(text, 50));
    QVERIFY(m_handler->getViewResultsBySIIDVariantList(text, 5).isEmpty());
    QCOMPARE(m_handler->getViewResultsBySIIDVariantList(text, 50).size(), 1);
    // The stored display name and key carry prefixes, so any match here would mean the text was
    // read as more than plain text.
    QVERIFY(m_handler->getViewResultByPluginInstanceDisplayNameVariantList(text).isEmpty());
    QVERIFY(m_handler->getViewResultsByDataSourceKeyVariantList(text).isEmpty());
    QVERIFY(m_handler->getElementsForViewResultVariantList(1, { text }, { text }, text).isEmpty());
    QVERIFY(m_handler->getElementByExternalIDVariantMap("", text, text).isEmpty());
    // An orderBy with a statement appended still returns the two elements.
    QCOMPARE(m_handler->getElementsForViewResultVariantList(1, {}, {}, "Name; DROP TABLE ZelElements").size(),
             2);
    // 9 is the 8 fixture view results plus the one inserted, and 3 elements as in the fixture:
    // nothing was dropped.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM ZelViewResults").toInt(), 9);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM ZelElements").toInt(), 3);
}

void tst_ZelQueries::notADatabase()
{
    // The connection is removed before the file is overwritten with 4096 bytes of 'x', so open()
    // meets the overwritten file.
    m_handler->removeConnection();
    QFile file(m_db->path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    m_handler->open();
    QVERIFY(!m_handler->isOpen());
    // Each query then returns its empty value: false, 0, a null string, or an empty list or map.
    QVERIFY(!m_handler->categoryExists("", 10));
    QCOMPARE(m_handler->getCategoryCountForViewResult(1), 0);
    QVERIFY(m_handler->getMediaFileDirectoryByElementGUID("g1").isNull());
    QVERIFY(m_handler->getViewResultsBySIIDVariantList(5).isEmpty());
    QVERIFY(m_handler->getViewResultBySIIDVariantMap(5, "ds1").isEmpty());
    QVERIFY(m_handler->getElementsForViewResultVariantList(1).isEmpty());
    QVERIFY(m_handler->getCategoryByExternalIDVariantMap("", "cat10", "ds1").isEmpty());
    QVERIFY(m_handler->getElementByExternalIDVariantMap("", "e1", "ds1").isEmpty());
}

void tst_ZelQueries::neverOpeningQueriesFailUntilOpen()
{
    struct Outcome
    {
        // firstExists starts true and the rest false, so a thread that never ran fails every
        // check.
        bool firstExists = true, countZero = false, listEmpty = false, mapEmpty = false, afterOpen = false;
        QStringList warnings;
    } outcome;
    MessageRecorder recorder;
    // A new thread with a handler that is not opened before its first queries.
    QThread *thread = QThread::create([this, &outcome] {
        ZelHandler handler;
        outcome.firstExists = handler.elementExists("", "g1");
        outcome.countZero = handler.getElementCountForViewResult(1) == 0;
        outcome.listEmpty = handler.getViewResultsBySIIDVariantList(5).isEmpty();
        // Once registered unopened, the opening accessor no longer opens it either.
        outcome.mapEmpty = handler.getElementByExternalIDVariantMap("", "e1", "ds1").isEmpty();
        // After an explicit open() the same handler answers normally.
        handler.open();
        outcome.afterOpen
            = handler.elementExists("", "g1") && handler.getViewResultsBySIIDVariantList(5).size() == 2;
    });
    thread->start();
    QVERIFY(thread->wait(30000));
    delete thread;
    QVERIFY(!outcome.firstExists);
    QVERIFY(outcome.countZero);
    QVERIFY(outcome.listEmpty);
    QVERIFY(outcome.mapEmpty);
    QVERIFY(outcome.afterOpen);
    const QStringList warnings = zelMessages(recorder, QtWarningMsg);
    // At least four warnings; those checked below name the failing method with its full signature.
    QVERIFY2(warnings.size() >= 4, qPrintable(warnings.join('\n')));
    QVERIFY2(warnings.at(0).contains("ZelHandler::elementExists("), qPrintable(warnings.at(0)));
    // The signature ends with the const qualifier.
    QVERIFY(warnings.at(0).endsWith(") const"));
    QVERIFY(!warnings.at(1).isEmpty());
    QVERIFY2(warnings.at(2).contains("ZelHandler::getViewResultsBySIID("), qPrintable(warnings.at(2)));
    // A debug line reports the failed query as well.
    QVERIFY(zelMessages(recorder, QtDebugMsg).contains("Query not successfull"));
}

void tst_ZelQueries::externalIdQueryOpensFreshThread()
{
    bool found = false, exists = false;
    // Unlike the thread above, the external-id query comes first here and opens the connection
    // itself, so both it and elementExists find their rows.
    QThread *thread = QThread::create([&] {
        ZelHandler handler;
        found = !handler.getElementByExternalIDVariantMap("", "e1", "ds1").isEmpty();
        exists = handler.elementExists("", "g1");
    });
    thread->start();
    QVERIFY(thread->wait(30000));
    delete thread;
    QVERIFY(found);
    QVERIFY(exists);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_ZelQueries)
#include "tst_zelqueries.moc"
