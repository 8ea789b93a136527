/*
 * Checks that each ZelHandler query slot answers exactly as its SQL statement does when run by
 * hand. The fixture is built once through ZelTestDb (schema version 4 plus the `content` inserts)
 * and copied. `Statements` runs the hand-written statements on its own read-only connection to
 * that copy, and `cases()` pairs every slot call with its direct call for each box id of interest.
 * `render` turns both answers into text that keeps types, order and null strings apart, so a
 * single string comparison decides each case. The remaining tests use `onDatabaseOf` to run slots
 * on a thread of their own against a purpose-built database: after the connection is replaced,
 * with values of unusual storage classes, under changing time zones, over damaged pages, and while
 * a writer commits.
 */
#include "config/zel/zelhandler.h"
#include "zeltestdb.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <utility>

namespace {

// Boxes "", "A" and "B" with overlapping ids, view results of no box, rows
// inserted out of key order, duplicate external ids, and several rows for each
// first-row and last-row pick.
const QStringList content {
    "INSERT INTO ZelViewResults VALUES "
    "('', 30, 'ds1', 5, 'Disp', 'pcg-30', 'plug', '2024-01-02T03:04:05'),"
    "('', 10, 'ds1', 5, 'Disp', 'pcg-10', 'plug', '2024-01-03T03:04:05'),"
    "('A', 20, 'ds1', 5, 'Disp', 'pcg-A20', 'plug', '2024-01-04T03:04:05'),"
    "('', 25, 'ds2', -1, 'Other', 'pcg-25', 'plug2', '2024-01-05T03:04:05'),"
    "('', 15, 'ds1', 5, 'Disp', 'pcg-15', 'plug', '2024-01-06T03:04:05Z'),"
    "('A', 10, 'ds1', -1, 'Disp', 'pcg-A10', 'plug', '2024-01-07T03:04:05'),"
    "(NULL, 10, 'ds1', 5, 'Disp', 'pcg-N10', 'plug', '2024-01-08T03:04:05'),"
    "('', 20, 'ds1', 7, 'Other', 'pcg-20', 'plug', '2024-01-09T03:04:05'),"
    "(NULL, 10, 'ds2', 5, 'Disp', 'pcg-N10b', 'plug', '2024-01-10T03:04:05'),"
    "('B', 30, '', 5, 'Disp', 'pcg-B30', 'plug2', '2024-01-11T03:04:05'),"
    "('', 35, '', 8, 'Disp', 'pcg-35', 'plug', '2024-01-12T03:04:05')",
    "INSERT INTO ZelCategories VALUES ('', 16, 0, 'Dup', 'Dup 16', '2024-02-16T00:00:00'),"
    "('', 12, 16, 'c12', 'Cat 12', '2024-02-12T00:00:00'), ('A', 14, 0, 'Dup', 'Dup A14', '2024-02-14'),"
    "('', 14, 0, 'Dup', 'Dup 14', '2024-02-14T00:00:00'), ('', 11, NULL, 'c11', 'Cat 11', '2024-02-11'),"
    "('A', 12, 0, 'c12', 'Cat A12', '2024-02-12T00:00:00'), ('B', 11, 0, 'c11', 'Cat B11', '2024-02-11')",
    // Some links of box A name a category or a view result that only the default box has.
    "INSERT INTO ZelViewResultZelCategory VALUES ('', 16, 30), ('', 12, 10), ('', 14, 15), ('', 11, 25),"
    "('', 16, 15), ('', 14, 10), ('A', 14, 20), ('A', 12, 10), ('A', 16, 20), ('', 12, 20), ('B', 11, 30),"
    "('A', 14, 15), ('', 11, 35)",
    "INSERT INTO ZelElements VALUES ('', 'g3', 'e1', 'Elem g3', '2024-03-03T00:00:00'),"
    "('', 'g1', 'e1', 'Elem g1', '2024-03-01T00:00:00'), ('', 'g2', 'e2', 'Elem g2', '2024-03-02'),"
    "('A', 'g1', 'eA', 'Elem A g1', '2024-03-01T00:00:00'), ('A', 'g2', 'e2', 'Elem A g2', '2024-03-02'),"
    "('B', 'g1', 'e1', 'Elem B g1', '2024-03-01T00:00:00')",
    "INSERT INTO ZelViewResultZelElement VALUES ('', 'g3', 30), ('', 'g1', 10), ('', 'g2', 10),"
    "('', 'g3', 10), ('', 'g1', 15), ('A', 'g1', 20), ('A', 'g2', 10), ('A', 'g3', 20), ('A', 'g1', 15),"
    "('', 'g2', 30), ('B', 'g1', 30), ('', 'g1', 25), ('', 'g3', 35)",
    "INSERT INTO ZelElementValues VALUES ('', 5, 'a', 'a5', 'g1'), ('', 2, 'b', 'b2', 'g1'),"
    "('', 9, 'a', 'a9', 'g1'), ('', 3, 'a', 'a3', 'g1'), ('A', 2, 'a', 'A a2', 'g1'), ('', 7, 'x', 'x7', "
    "'g3'),"
    "('A', 5, 'a', 'A a5', 'g2')",
    "INSERT INTO ZelMediaFiles VALUES "
    "('', 103, 'm103', 'jpg', 4294967295, 5000000000, 'http://h/103', 'media\\b', 16, 'g1', '2024-04-03', 1),"
    "('', 101, 'm101', 'png', 7, 10, 'http://h/101', 'media\\a', 16, NULL, '2024-04-01T00:00:00', 0),"
    "('', 102, 'm102', 'png', 8, 11, 'http://h/102', 'media\\c', 12, 'g1', '2024-04-02T00:00:00', 1),"
    "('A', 101, 'mA101', 'gif', 9, 12, 'http://h/A101', 'mediaA\\x', 14, 'g1', '2024-04-01', 1),"
    "('', 100, 'm100', 'png', 2147483648, 13, 'http://h/100', 'media\\a', NULL, 'g3', '2024-04-00', 1),"
    "('', 104, 'm104', 'png', 10, 14, 'http://h/104', 'media\\d', 14, 'g2', '2024-04-04T00:00:00', 0),"
    "('B', 100, 'mB100', 'png', 11, 15, 'http://h/B100', 'mediaB', 11, 'g1', '2024-04-00T00:00:00', 1),"
    "('A', 99, 'mA99', 'png', 12, 16, 'http://h/A99', 'mediaA\\a', 14, 'g1', '2024-04-09T00:00:00', 1)",
    "INSERT INTO ZelElementZelCategory VALUES ('', 16, 'g1'), ('', 12, 'g1'), ('', 14, 'g1'), ('', 11, 'g3'),"
    "('A', 14, 'g1'), ('A', 12, 'g1'), ('', 16, 'g2'), ('A', 16, 'g2')",
};

// Builds the box filter that every direct statement ends with. A null boxid gives the IS NULL
// form, which has no placeholder, and `run` then binds no `:boxid`. An empty string is not null,
// so it gives `= :boxid` and matches rows whose box is ''. For example, box("A", "ZelViewResults")
// gives "ZelViewResults.boxid = :boxid", and box(QString()) gives "boxid IS NULL".
QString box(const QString &boxid, const char *table = nullptr)
{
    // The table prefix is needed in joins, where several tables have a boxid column and an
    // unqualified name would be ambiguous.
    const QString column = table ? QString(table) + ".boxid" : QString("boxid");
    return boxid.isNull() ? column + " IS NULL" : column + " = :boxid";
}

using Binds = QList<QPair<QString, QVariant>>;

// The statements as the store's description gives them, run on a plain
// connection to an untouched copy of the fixture and assembled into the maps
// and lists that the slots return.
class Statements
{
public:
    // The connection name is a fresh UUID, so several Statements objects, one per thread, never
    // share an entry in Qt's connection registry. The result of open is not checked here. A
    // connection that failed to open shows up later as exec errors in m_errors.
    explicit Statements(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(path);
        // Opened read-only, so the direct statements cannot change the file they compare against.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        db.open();
    }
    // Removes the connection by name. The QSqlDatabase handle made in the constructor went out of
    // scope there, and queries are local to each method.
    ~Statements() { QSqlDatabase::removeDatabase(m_name); }

    // Hands over the errors gathered so far and leaves the list empty, so each check sees only the
    // errors of the calls made since the last take.
    QStringList takeErrors() { return std::exchange(m_errors, {}); }

    // True when the statement yields at least one row. `head` must end with "AND " because the box
    // filter is appended to it, and `key` is the placeholder in `head` that `value` binds to.
    bool exists(const char *head, const char *key, const QVariant &value, const QString &boxid)
    {
        QSqlQuery query = run(QString(head) + box(boxid) + ";", boxid, { { key, value } });
        return query.next();
    }

    // Returns the first column of the first row. When no row comes back, for example after a
    // failed exec, the result is 0.
    int count(const char *head, int id, const QString &boxid)
    {
        QSqlQuery query = run(QString(head) + box(boxid) + ";", boxid, { { ":id", id } });
        return query.next() ? query.value(0).toInt() : 0;
    }

    // Returns the alphabetically first Directory among the element's media files in the box, with
    // backslashes turned into forward slashes. A null QString means there was no such file.
    // Example: in box '' the rows for g1 are 103 ('media\b') and 102 ('media\c'), so the answer is
    // "media/b".
    QString directory(const QString &boxid, const QString &guid)
    {
        QSqlQuery query = run("SELECT Directory FROM ZelMediaFiles WHERE ZelElementGuid = :guid AND "
                                  + box(boxid) + " ORDER BY Directory ASC LIMIT 1;",
                              boxid, { { ":guid", guid } });
        return query.next() ? query.value(0).toString().replace('\\', '/') : QString();
    }

    // Has no ORDER BY, so the ids arrive in whatever order SQLite yields them. The slot passes
    // only if it keeps that same order, because `render` compares lists entry by entry.
    QVariantList categoryIds(const QString &boxid, const QString &guid)
    {
        QSqlQuery query = run(
            "SELECT      ZelCategories_Id FROM ZelElementZelCategory WHERE ZelElements_Guid = :guid AND "
                + box(boxid) + ";",
            boxid, { { ":guid", guid } });
        QVariantList ids;
        while (query.next())
            ids.append(query.value(0).toInt());
        return ids;
    }

    // Shared by the category and element lookups. `keyColumn` and the placeholder `key` are
    // spliced into the text with arg, and `value` is bound to that placeholder. Files come back in
    // the engine's order, one map per row.
    QVariantList mediaFiles(const char *keyColumn, const char *key, const QVariant &value,
                            const QString &boxid)
    {
        QSqlQuery query
            = run(QString("SELECT     Id, Name, Extension, Crc, SizeBytes, DownloadUrl, Directory, "
                          "ZelCategoryId, ZelElementGuid, LastModified FROM ZelMediaFiles WHERE %1 = "
                          "%2 AND ")
                          .arg(keyColumn, key)
                      + box(boxid) + ";",
                  boxid, { { key, value } });
        QVariantList files;
        // Crc is read as 64-bit, cut to 32 unsigned bits, then stored as int. For example,
        // 4294967295 becomes -1. SizeBytes stays unsigned 64-bit, so 5000000000 survives whole. A
        // NULL ZelCategoryId reads as 0 through toInt.
        while (query.next())
            files.append(QVariantMap {
                { "id", query.value(0).toInt() },
                { "name", query.value(1).toString() },
                { "extension", query.value(2).toString() },
                { "crc", int(quint32(query.value(3).toLongLong())) },
                { "sizeBytes", QVariant::fromValue(query.value(4).toULongLong()) },
                { "downloadUrl", query.value(5).toString() },
                { "directory", query.value(6).toString() },
                { "zelCategoryId", query.value(7).toInt() },
                { "zelElementGuid", query.value(8).toString() },
                { "lastModified", query.value(9).toDateTime() },
            });
        return files;
    }
    // Uses its own placeholder name, `:cid`, bound to the category id.
    QVariantList mediaFilesOfCategory(const QString &boxid, int id)
    {
        return mediaFiles("ZelCategoryId", ":cid", id, boxid);
    }
    // Uses the placeholder `:guid`, bound to the element guid.
    QVariantList mediaFilesOfElement(const QString &boxid, const QString &guid)
    {
        return mediaFiles("ZelElementGuid", ":guid", guid, boxid);
    }

    // The map is keyed by value name, so QVariantMap sorts the entries by name. Where several rows
    // share a name, only the row read last survives. With no ORDER BY, which of the three 'a' rows
    // of g1 in box '' wins depends on SQLite's row order.
    QVariantMap elementValues(const QString &boxid, const QString &guid)
    {
        QSqlQuery query
            = run("SELECT      Id, Name, Value FROM ZelElementValues WHERE ZelElementGuid = :guid AND "
                      + box(boxid) + ";",
                  boxid, { { ":guid", guid } });
        QVariantMap values; // a later value of the same name replaces the earlier one
        while (query.next())
            values.insert(query.value(1).toString(),
                          QVariantMap { { "id", query.value(0).toInt() },
                                        { "name", query.value(1).toString() },
                                        { "value", query.value(2).toString() } });
        return values;
    }

    // Joins the category links to the view results and to the categories, each join requiring
    // equal boxes or both NULL. A view result matches when its SpotInstanceId equals `siid` or is
    // -1. The box filter applies to the view result. Each category then gets its media files from
    // one further query per row.
    QVariantList categoriesOfSpotInstance(const QString &boxid, int siid, const QString &dataSourceKey)
    {
        Binds binds { { ":siid", siid } };
        // isEmpty is true for both a null and an empty key, so either one drops the data-source
        // filter and leaves `:dsk` unbound.
        if (!dataSourceKey.isEmpty())
            binds.append({ ":dsk", dataSourceKey });
        QSqlQuery query = run(
            "SELECT     ZelCategories.Id,     ZelCategories.ExternalId,     ZelCategories.Name,     "
            "ZelCategories.LastModified,     ZelCategories.ParentCategoryId FROM ZelViewResultZelCategory    "
            " "
            "INNER JOIN ZelViewResults ON         ZelViewResultZelCategory.ZelViewResults_Id = "
            "ZelViewResults.Id "
            "       AND (ZelViewResultZelCategory.boxid = ZelViewResults.boxid             OR "
            "(ZelViewResultZelCategory.boxid IS NULL AND ZelViewResults.boxid IS NULL)            )    INNER "
            "JOIN ZelCategories ON         ZelViewResultZelCategory.ZelCategories_Id = ZelCategories.Id      "
            "  "
            "AND (ZelViewResultZelCategory.boxid = ZelCategories.boxid              OR "
            "(ZelViewResultZelCategory.boxid IS NULL AND ZelCategories.boxid IS NULL)             ) WHERE "
            "(ZelViewResults.SpotInstanceId = :siid OR SpotInstanceId = -1) AND "
                + box(boxid, "ZelViewResults")
                + (dataSourceKey.isEmpty() ? ";" : " AND ZelViewResults.DataSourceKey = :dsk;"),
            boxid, binds);
        // A NULL ParentCategoryId, as category 11 of box '' has, reads as 0 through toInt.
        QVariantList categories;
        while (query.next())
            categories.append(QVariantMap {
                { "id", query.value(0).toInt() },
                { "externalId", query.value(1).toString() },
                { "name", query.value(2).toString() },
                { "lastModified", query.value(3).toDateTime() },
                { "parentCategoryId", query.value(4).toInt() },
                { "mediaFiles", mediaFilesOfCategory(boxid, query.value(0).toInt()) },
            });
        return categories;
    }

    // The described text plus the box rule of every join (rows of two boxes
    // never join), which its joins to the view results and categories lack.
    QVariantList elementsOfViewResult(const QString &boxid, int viewResultId, const QStringList &externalIDs,
                                      const QStringList &externalGUIDs, int categoryId)
    {
        // The element join requires equal boxes or both NULL. The view-result join instead puts
        // the box filter on both the link and the view result, so with a null boxid both sides
        // must be NULL. Links that point into another box's view results drop out.
        QString text
            = "SELECT distinct      ZelElements.Guid, ZelElements.ExternalId, ZelElements.Name, "
              "ZelElements.LastModified FROM ZelElements      INNER JOIN ZelViewResultZelElement ON    "
              "      ZelViewResultZelElement.ZelElements_Guid = ZelElements.Guid          AND "
              "(ZelViewResultZelElement.boxid = ZelElements.boxid              OR "
              "(ZelViewResultZelElement.boxid IS NULL AND ZelElements.boxid IS NULL)             )     "
              "INNER JOIN ZelViewResults ON          ZelViewResultZelElement.ZelViewResults_Id = "
              "ZelViewResults.Id          AND "
            + box(boxid, "ZelViewResultZelElement") + " AND " + box(boxid, "ZelViewResults");
        // Only a positive id adds the category joins. So 0 and -3 both take the plain path, with
        // neither join nor filter.
        if (categoryId > 0)
            text += "     INNER JOIN ZelViewResultZelCategory ON          "
                    "ZelViewResultZelCategory.ZelViewResults_Id "
                    "= ZelViewResults.Id          AND (ZelViewResultZelCategory.boxid = ZelViewResults.boxid "
                    "     "
                    "         OR (ZelViewResultZelCategory.boxid IS NULL AND ZelViewResults.boxid IS NULL)   "
                    "     "
                    "      )     INNER JOIN ZelCategories ON          "
                    "ZelViewResultZelCategory.ZelCategories_Id = "
                    "ZelCategories.Id          AND "
                + box(boxid, "ZelViewResultZelCategory") + " AND " + box(boxid, "ZelCategories");
        // Restricts the links to the requested view result, and the elements to the requested box.
        text += " WHERE ZelViewResultZelElement.ZelViewResults_Id = :id AND " + box(boxid, "ZelElements");
        Binds binds { { ":id", viewResultId } };
        // Adds an IN clause with one numbered placeholder per value and binds each placeholder.
        // For example, {"g3","g2","g1"} appends " AND ZelElements.Guid IN (:guid0,:guid1,:guid2)
        // ". An empty list appends nothing, which means no filter at all rather than an IN clause
        // that matches nothing.
        const auto in = [&](const char *head, const char *prefix, const QStringList &values) {
            if (values.isEmpty())
                return;
            QStringList names;
            for (int i = 0; i < values.size(); ++i) {
                names.append(prefix + QString::number(i));
                binds.append({ names.last(), values.at(i) });
            }
            text += head + names.join(',') + ") ";
        };
        // The guid clause comes first and the external-id clause second. Both are joined with AND,
        // so an element must pass every non-empty list.
        in(" AND ZelElements.Guid IN (", ":guid", externalGUIDs);
        in(" AND ZelElements.ExternalId in (", ":eid", externalIDs);
        // Added after the IN clauses. `:cid` exists in the text only when the category joins were
        // added under the same condition.
        if (categoryId > 0) {
            text += " AND ZelCategories.Id = :cid ";
            binds.append({ ":cid", categoryId });
        }
        QSqlQuery query = run(text, boxid, binds);
        // DISTINCT removes the duplicates that several matching category links would produce.
        // Element values are always an empty map here, while media files are fetched separately
        // for each guid.
        QVariantList elements;
        while (query.next())
            elements.append(QVariantMap {
                { "guid", query.value(0).toString() },
                { "externalId", query.value(1).toString() },
                { "name", query.value(2).toString() },
                { "lastModified", query.value(3).toDateTime() },
                { "elementValues", QVariantMap() },
                { "mediaFiles", mediaFilesOfElement(boxid, query.value(0).toString()) },
            });
        return elements;
    }

    // Only the first matching row counts, and no row gives an empty map. The external id in the
    // result is the argument, not the column. lastModified is kept as the driver's value turned
    // into a string, not as a date-time.
    QVariantMap categoryByExternalId(const QString &boxid, const QString &externalId,
                                     const QString &dataSourceKey)
    {
        QSqlQuery query = run(
            "SELECT     ZelCategories.Id,     ZelCategories.ExternalId,     ZelCategories.Name,     "
            "ZelCategories.LastModified,     ZelCategories.ParentCategoryId FROM ZelViewResultZelCategory    "
            " "
            "INNER JOIN ZelViewResults ON         ZelViewResultZelCategory.ZelViewResults_Id = "
            "ZelViewResults.Id "
            "       AND (ZelViewResultZelCategory.boxid = ZelViewResults.boxid            OR "
            "(ZelViewResultZelCategory.boxid IS NULL AND ZelViewResults.boxid IS NULL)            )    INNER "
            "JOIN ZelCategories ON         ZelViewResultZelCategory.ZelCategories_Id = ZelCategories.Id      "
            "  "
            "AND (ZelViewResultZelCategory.boxid = ZelCategories.boxid             OR "
            "(ZelViewResultZelCategory.boxid IS NULL AND ZelCategories.boxid IS NULL)             ) WHERE "
            "(ZelCategories.ExternalId = :externalId) AND ZelViewResults.DataSourceKey = :dsk AND "
                + box(boxid, "ZelViewResults") + ";",
            boxid, { { ":externalId", externalId }, { ":dsk", dataSourceKey } });
        // Without a first row, the element query below never runs.
        if (!query.next())
            return {};
        QVariantMap map {
            { "id", query.value(0).toInt() },
            { "parentCategoryId", query.value(4).toInt() },
            { "externalId", externalId },
            { "name", query.value(2).toString() },
            { "lastModified", query.value(3).toString() },
            { "mediaFiles", mediaFilesOfCategory(boxid, query.value(0).toInt()) },
        };
        // The element query filters only on the category's external id and box, not on the
        // data-source key. Every category that shares the external id contributes its elements,
        // and nothing removes repeats. Example: "Dup" in box '' covers categories 16 and 14, so
        // the list gets e1 twice (through 16 and 14) and e2 once (through 16).
        QSqlQuery elements
            = run("SELECT     ZelElements.ExternalId" + elementCategoryJoins
                      + "ZelCategories.ExternalId = :externalId AND " + box(boxid, "ZelCategories") + ");",
                  boxid, { { ":externalId", externalId } });
        QVariantList externalIds;
        while (elements.next())
            externalIds.append(elements.value(0));
        map.insert("elementExternalIds", externalIds);
        return map;
    }

    // Takes the first element that a link in the box ties to a view result with the given
    // data-source key. An empty map means no element matched. That row's guid then drives the
    // lookups of element values and media files.
    QVariantMap elementByExternalId(const QString &boxid, const QString &externalId,
                                    const QString &dataSourceKey)
    {
        QSqlQuery query = run(
            "SELECT     ZelElements.Guid,     ZelElements.ExternalId,     ZelElements.Name,     "
            "ZelElements.LastModified FROM ZelViewResultZelElement     INNER JOIN ZelViewResults ON         "
            "ZelViewResultZelElement.ZelViewResults_Id = ZelViewResults.Id         AND "
            "(ZelViewResultZelElement.boxid = ZelViewResults.boxid              OR "
            "(ZelViewResultZelElement.boxid "
            "IS NULL AND ZelViewResults.boxid IS NULL)            )     INNER JOIN ZelElements ON         "
            "ZelViewResultZelElement.ZelElements_Guid = ZelElements.Guid         AND "
            "(ZelViewResultZelElement.boxid = ZelElements.boxid              OR "
            "(ZelViewResultZelElement.boxid IS "
            "NULL AND ZelElements.boxid IS NULL)            )WHERE ZelElements.ExternalId = :externalId AND "
            "ZelViewResults.DataSourceKey = :dsk AND "
                + box(boxid, "ZelViewResults") + ";",
            boxid, { { ":externalId", externalId }, { ":dsk", dataSourceKey } });
        if (!query.next())
            return {};
        const QString guid = query.value(0).toString();
        QVariantMap map {
            { "guid", guid },
            { "externalId", externalId },
            { "name", query.value(2).toString() },
            { "lastModified", query.value(3).toString() },
            { "elementValues", elementValues(boxid, guid) },
            { "mediaFiles", mediaFilesOfElement(boxid, guid) },
        };
        // Lists the categories linked to every element of that external id in the box. In box ''
        // both g1 and g3 have external id e1, so their categories together feed the loop below.
        QSqlQuery categories
            = run("SELECT     ZelCategories.ExternalId" + elementCategoryJoins
                      + "ZelElements.ExternalId = :externalId AND " + box(boxid, "ZelElements") + ");",
                  boxid, { { ":externalId", externalId } });
        // Each row overwrites the same key, so only the last category read remains. When no row
        // comes back, the key is absent from the map.
        while (categories.next())
            map.insert("categoryExternalId", categories.value(0).toString());
        return map;
    }

    // Selects which column `viewResults` filters on, and with it the placeholder and where the
    // reported box id comes from.
    enum class ViewResultKey { SpotInstance, PluginName, DisplayName, DataSource };

    // One map per matching view result, each with that result's categories. `:plugin` is the
    // default placeholder, shared by the plugin-name and display-name keys.
    QVariantList viewResults(ViewResultKey key, const QString &boxid, const QVariant &value)
    {
        static const QString columns = "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, "
                                       "PluginInstanceDisplayName, PluginContainerShortName, LastModified";
        QString text;
        QString placeholder = ":plugin";
        bool boxFromRow = false;
        switch (key) {
        case ViewResultKey::SpotInstance:
            text
                = columns + " FROM ZelViewResults WHERE (SpotInstanceId = :siid OR SpotInstanceId = -1) AND ";
            placeholder = ":siid";
            break;
        case ViewResultKey::PluginName:
            text = columns + " FROM ZelViewResults WHERE PluginContainerShortName = :plugin AND ";
            break;
        case ViewResultKey::DisplayName:
            // Selects BoxId as an eighth column, at index 7. `boxFromRow` makes the reported box
            // id come from that column instead of the argument.
            text = columns + ", BoxId FROM ZelViewResults WHERE PluginInstanceDisplayName = :plugin AND ";
            boxFromRow = true;
            break;
        case ViewResultKey::DataSource:
            text = columns + ", BoxId FROM ZelViewResults WHERE DataSourceKey = :datasource AND ";
            placeholder = ":datasource";
            boxFromRow = true;
            break;
        }
        QSqlQuery query = run(text + box(boxid) + ";", boxid, { { placeholder, value } });
        QVariantList results;
        while (query.next()) {
            // For the spot-instance key, categories are fetched for the requested siid, so a row
            // whose SpotInstanceId is -1 still gets the categories of, say, 5. The row's own
            // DataSourceKey filters those categories, and an empty key, as on rows 30 of B and 35
            // of '', turns that filter off.
            const int siid = key == ViewResultKey::SpotInstance ? value.toInt() : query.value(2).toInt();
            // utc is false, so lastModifiedUtc holds the time exactly as the driver read it.
            results.append(viewResult(query, boxFromRow ? query.value(7).toString() : boxid, false,
                                      categoriesOfSpotInstance(boxid, siid, query.value(1).toString())));
        }
        return results;
    }

    // Returns only the first matching row, or an empty map. Here the key is always bound, so
    // unlike in `categoriesOfSpotInstance` an empty key filters for rows whose DataSourceKey
    // equals it. The time is converted to UTC.
    QVariantMap viewResultOfSpotInstance(const QString &boxid, int siid, const QString &dataSourceKey)
    {
        QSqlQuery query = run(
            "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName, "
            "PluginContainerShortName, LastModified FROM ZelViewResults WHERE (SpotInstanceId = :siid OR "
            "SpotInstanceId = -1) AND DataSourceKey = :dsk AND "
                + box(boxid) + ";",
            boxid, { { ":siid", siid }, { ":dsk", dataSourceKey } });
        if (!query.next())
            return {};
        return viewResult(query, boxid, true, categoriesOfSpotInstance(boxid, siid, dataSourceKey));
    }

private:
    // Ends with "WHERE (", so each caller appends a condition, a box filter and the closing
    // parenthesis. The joins require equal boxes, or NULL on both sides, between the link and each
    // joined table.
    static inline const QString elementCategoryJoins
        = " FROM ZelElementZelCategory     INNER JOIN ZelElements ON         "
          "ZelElementZelCategory.ZelElements_Guid "
          "= ZelElements.Guid         AND (ZelElementZelCategory.boxid = ZelElements.boxid              OR "
          "(ZelElementZelCategory.boxid IS NULL AND ZelElements.boxid IS NULL)            )    INNER JOIN "
          "ZelCategories ON         ZelElementZelCategory.ZelCategories_Id = ZelCategories.Id         AND "
          "(ZelElementZelCategory.boxid = ZelCategories.boxid              OR (ZelElementZelCategory.boxid "
          "IS NULL "
          "AND ZelCategories.boxid IS NULL)             ) WHERE (";

    // Expects the row in the column order that `viewResults` and `viewResultOfSpotInstance`
    // select: Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName,
    // PluginContainerShortName and LastModified. Elements and media files are always empty lists.
    static QVariantMap viewResult(const QSqlQuery &query, const QString &boxid, bool utc,
                                  const QVariantList &categories)
    {
        const QDateTime lastModified = query.value(6).toDateTime();
        return {
            { "id", query.value(0).toInt() },
            { "boxId", boxid },
            { "dataSourceKey", query.value(1).toString() },
            { "spotInstanceId", query.value(2).toInt() },
            { "pluginContainerGuid", query.value(3).toString() },
            { "pluginInstanceDisplayName", query.value(4).toString() },
            { "pluginContainerShortName", query.value(5).toString() },
            { "lastModifiedUtc", utc ? lastModified.toUTC() : lastModified },
            { "categories", categories },
            { "elements", QVariantList() },
            { "mediaFiles", QVariantList() },
        };
    }

    // Prepares the text on this object's connection and binds the listed names. `:boxid` is bound
    // only for a non-null box, which matches the two forms `box` produces. A failed exec is
    // recorded together with the statement text. The query is still returned, so next() is false
    // and callers yield their empty results.
    QSqlQuery run(const QString &text, const QString &boxid, const Binds &binds)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        // Results are read once, front to back, so forward-only is enough.
        query.setForwardOnly(true);
        query.prepare(text);
        for (const auto &[name, value] : binds)
            query.bindValue(name, value);
        if (!boxid.isNull())
            query.bindValue(":boxid", boxid);
        if (!query.exec())
            m_errors.append(text + ": " + query.lastError().text());
        return query;
    }

    // Connection name, registered in the constructor and removed in the destructor.
    QString m_name;
    // Statement texts with driver error messages, gathered until `takeErrors` hands them over.
    QStringList m_errors;
};

// A text form that keeps order, types and null strings apart.
QString render(const QVariant &value)
{
    // Map entries come out in QVariantMap's key order and list entries in list order. Date-times
    // carry their time spec as a number, so equal instants with different specs render
    // differently. Strings are quoted, and a null QString renders as null, unlike ''. Every other
    // value is prefixed with its type name, so int 1 and qlonglong 1 differ.
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        QStringList entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            entries.append(it.key() + "=" + render(it.value()));
        return "{" + entries.join(", ") + "}";
    }
    case QMetaType::QVariantList: {
        QStringList entries;
        for (const QVariant &entry : value.toList())
            entries.append(render(entry));
        return "[" + entries.join(", ") + "]";
    }
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        // Invalid times collapse to one fixed text.
        return time.isValid() ? time.toString(Qt::ISODateWithMs) + "/" + QString::number(time.timeSpec())
                              : QString("invalid time");
    }
    case QMetaType::QString:
        return value.toString().isNull() ? QString("null") : "'" + value.toString() + "'";
    default:
        return QString(value.typeName()) + ":" + value.toString();
    }
}

using SlotCall = std::function<QVariant(ZelHandler &)>;
using DirectCall = std::function<QVariant(Statements &)>;

// One comparison: the row name, the slot call and the direct call that must render the same.
struct Case
{
    QString name;
    SlotCall slot;
    DirectCall direct;
};

// Turns the handler's QList<int> into a QVariantList of ints, so it renders like the list from
// `categoryIds`.
QVariant ids(const QList<int> &list)
{
    QVariantList values;
    for (int id : list)
        values.append(id);
    return values;
}

// Labels arguments in row names, telling a null string apart from ''.
QString text(const QString &value) { return value.isNull() ? QString("null") : "'" + value + "'"; }

// Null takes the IS NULL path, which the NULL-box view results of the fixture answer. "" is the
// default box, A and B share ids with it, and Z has no rows at all.
const QStringList boxes { QString(), "", "A", "B", "Z" };

// One call of every slot (and of the record queries behind the slots that read
// the default box only) for each argument of interest.
QList<Case> cases()
{
    using Key = Statements::ViewResultKey;
    // `add` moves both callables into a new Case at the end of the list, so rows keep the order in
    // which they are added.
    QList<Case> all;
    const auto add = [&](const QString &name, SlotCall slot, DirectCall direct) {
        all.append({ name, std::move(slot), std::move(direct) });
    };
    // Every slot that takes a box id is run once for each entry of `boxes`.
    for (const QString &b : boxes) {
        const QString in = " in box " + text(b);
        // 11, 12, 14 and 16 exist in some boxes, and 99 in none.
        for (int id : { 11, 12, 14, 16, 99 })
            add(
                QString("categoryExists %1%2").arg(id).arg(in),
                [=](ZelHandler &h) { return h.categoryExists(b, id); },
                [=](Statements &s) {
                    return s.exists("SELECT Id FROM ZelCategories WHERE Id = :id AND ", ":id", id, b);
                });
        // g1, g2 and g3 exist in several boxes, while gx exists nowhere.
        for (const char *guid : { "g1", "g2", "g3", "gx" }) {
            const QString g = guid;
            add(
                "elementExists " + g + in, [=](ZelHandler &h) { return h.elementExists(b, g); },
                [=](Statements &s) {
                    return s.exists("SELECT Guid FROM ZelElements WHERE Guid = :guid AND ", ":guid", g, b);
                });
            add(
                "getMediaFileDirectoryByElementGUID " + g + in,
                [=](ZelHandler &h) { return h.getMediaFileDirectoryByElementGUID(b, g); },
                [=](Statements &s) { return s.directory(b, g); });
            add(
                "getCategoryIDsForElement " + g + in,
                [=](ZelHandler &h) { return ids(h.getCategoryIDsForElement(b, g)); },
                [=](Statements &s) { return s.categoryIds(b, g); });
            add(
                "getMediaFilesByElementGUIDVariantList " + g + in,
                [=](ZelHandler &h) { return h.getMediaFilesByElementGUIDVariantList(b, g); },
                [=](Statements &s) { return s.mediaFilesOfElement(b, g); });
        }
        // 99 exists only in box A, 100 in '' and B, and 999 in no box.
        for (int id : { 99, 100, 101, 103, 999 })
            add(
                QString("mediaFileExists %1%2").arg(id).arg(in),
                [=](ZelHandler &h) { return h.mediaFileExists(b, id); },
                [=](Statements &s) {
                    return s.exists("SELECT Id from ZelMediaFiles WHERE Id = :id AND ", ":id", id, b);
                });
        for (int id : { 10, 15, 20, 25, 30, 99 }) {
            add(
                QString("viewResultExists %1%2").arg(id).arg(in),
                [=](ZelHandler &h) { return h.viewResultExists(b, id); },
                [=](Statements &s) {
                    return s.exists("SELECT Id FROM ZelViewResults WHERE Id = :id AND ", ":id", id, b);
                });
            add(
                QString("getCategoryCountForViewResult %1%2").arg(id).arg(in),
                [=](ZelHandler &h) { return h.getCategoryCountForViewResult(b, id); },
                [=](Statements &s) {
                    return s.count(
                        "SELECT COUNT(*) FROM ZelViewResultZelCategory WHERE ZelViewResults_Id = :id AND ",
                        id, b);
                });
            add(
                QString("getElementCountForViewResult %1%2").arg(id).arg(in),
                [=](ZelHandler &h) { return h.getElementCountForViewResult(b, id); },
                [=](Statements &s) {
                    return s.count(
                        "SELECT COUNT(*) FROM ZelViewResultZelElement WHERE ZelViewResults_Id = :id AND ", id,
                        b);
                });
            // Category 0 and -3 take the path without category joins, while 12, 14 and 16 take the
            // joined path. The slot receives a null string as its fourth argument.
            for (int category : { 0, 12, 14, 16, -3 })
                add(
                    QString("getElementsForViewResult %1 category %2%3").arg(id).arg(category).arg(in),
                    [=](ZelHandler &h) {
                        return ZelHandler::elementsToVariantList(
                            h.getElementsForViewResult(b, id, {}, {}, QString(), category));
                    },
                    [=](Statements &s) { return s.elementsOfViewResult(b, id, {}, {}, category); });
        }
        // 6 matches no row, and -1 matches the rows that carry -1 themselves.
        for (int siid : { 5, 7, -1, 8, 6 }) {
            add(
                QString("spotInstanceIdExists %1%2").arg(siid).arg(in),
                [=](ZelHandler &h) { return h.spotInstanceIdExists(b, siid); },
                [=](Statements &s) {
                    return s.exists(
                        "SELECT SpotInstanceId FROM ZelViewResults WHERE SpotInstanceId = :id AND ", ":id",
                        siid, b);
                });
            add(
                QString("getViewResultsBySIIDVariantList %1%2").arg(siid).arg(in),
                [=](ZelHandler &h) { return h.getViewResultsBySIIDVariantList(b, siid); },
                [=](Statements &s) { return s.viewResults(Key::SpotInstance, b, siid); });
            add(
                QString("getCategoriesBySIIDVariantList %1%2").arg(siid).arg(in),
                [=](ZelHandler &h) { return h.getCategoriesBySIIDVariantList(b, siid); },
                [=](Statements &s) { return s.categoriesOfSpotInstance(b, siid, QString()); });
            // A null key, an empty key and two real keys. The null and empty keys go through
            // different branches in `categoriesOfSpotInstance` and `viewResultOfSpotInstance`.
            for (const QString &key : { QString(), QString(""), QString("ds1"), QString("ds2") }) {
                const QString of = QString(" %1 key %2%3").arg(siid).arg(text(key), in);
                add(
                    "getViewResultBySIIDVariantMap" + of,
                    [=](ZelHandler &h) { return h.getViewResultBySIIDVariantMap(b, siid, key); },
                    [=](Statements &s) { return s.viewResultOfSpotInstance(b, siid, key); });
                add(
                    "getCategoriesBySIIDVariantList" + of,
                    [=](ZelHandler &h) { return h.getCategoriesBySIIDVariantList(b, siid, key); },
                    [=](Statements &s) { return s.categoriesOfSpotInstance(b, siid, key); });
            }
        }
        for (const char *name : { "plug", "plug2", "none" })
            add(
                QString("getViewResultByPluginName %1%2").arg(name, in),
                [=](ZelHandler &h) {
                    return ZelHandler::viewResultsToVariantList(h.getViewResultByPluginName(b, name));
                },
                [=](Statements &s) { return s.viewResults(Key::PluginName, b, QString(name)); });
        for (const char *name : { "Disp", "Other" })
            add(
                QString("getViewResultByPluginInstanceDisplayName %1%2").arg(name, in),
                [=](ZelHandler &h) {
                    return ZelHandler::viewResultsToVariantList(
                        h.getViewResultByPluginInstanceDisplayName(b, name));
                },
                [=](Statements &s) { return s.viewResults(Key::DisplayName, b, QString(name)); });
        // An empty key matches the two view results whose DataSourceKey is '', one in B and one in
        // the default box.
        for (const char *key : { "ds1", "ds2", "" })
            add(
                QString("getViewResultsByDataSourceKey '%1'%2").arg(key, in),
                [=](ZelHandler &h) {
                    return ZelHandler::viewResultsToVariantList(h.getViewResultsByDataSourceKey(b, key));
                },
                [=](Statements &s) { return s.viewResults(Key::DataSource, b, QString(key)); });
        // "Dup" is shared by several categories, so the first-row pick and the element list both
        // see duplicates.
        for (const char *key : { "ds1", "ds2", "" }) {
            for (const char *externalId : { "Dup", "c11", "c12", "none" })
                add(
                    QString("getCategoryByExternalIDVariantMap %1 key '%2'%3").arg(externalId, key, in),
                    [=](ZelHandler &h) { return h.getCategoryByExternalIDVariantMap(b, externalId, key); },
                    [=](Statements &s) { return s.categoryByExternalId(b, externalId, key); });
            for (const char *externalId : { "e1", "e2", "eA", "none" })
                add(
                    QString("getElementByExternalIDVariantMap %1 key '%2'%3").arg(externalId, key, in),
                    [=](ZelHandler &h) { return h.getElementByExternalIDVariantMap(b, externalId, key); },
                    [=](Statements &s) { return s.elementByExternalId(b, externalId, key); });
        }
        for (int id : { 11, 12, 14, 16, 99 })
            add(
                QString("getMediaFilesByCategoryVariantList %1%2").arg(id).arg(in),
                [=](ZelHandler &h) { return h.getMediaFilesByCategoryVariantList(b, id); },
                [=](Statements &s) { return s.mediaFilesOfCategory(b, id); });
        for (const char *guid : { "g1", "g2" })
            add(
                QString("getElementsValuesForElement %1%2").arg(guid, in),
                [=](ZelHandler &h) {
                    return ZelHandler::elementValuesToVariantMap(h.getElementsValuesForElement(b, guid));
                },
                [=](Statements &s) { return s.elementValues(b, guid); });
    }

    // The slots without a box id read the default box.
    const QString none;
    // Slots without a box id are compared with statements run for box ''.
    for (int id : { 10, 15, 25, 99 }) {
        add(
            QString("getCategoryCountForViewResult %1").arg(id),
            [=](ZelHandler &h) { return h.getCategoryCountForViewResult(id); },
            [=](Statements &s) {
                return s.count(
                    "SELECT COUNT(*) FROM ZelViewResultZelCategory WHERE ZelViewResults_Id = :id AND ", id,
                    "");
            });
        add(
            QString("getElementCountForViewResult %1").arg(id),
            [=](ZelHandler &h) { return h.getElementCountForViewResult(id); },
            [=](Statements &s) {
                return s.count(
                    "SELECT COUNT(*) FROM ZelViewResultZelElement WHERE ZelViewResults_Id = :id AND ", id,
                    "");
            });
        add(
            QString("getElementsForViewResultVariantList %1").arg(id),
            [=](ZelHandler &h) { return h.getElementsForViewResultVariantList(id); },
            [=](Statements &s) { return s.elementsOfViewResult("", id, {}, {}, 0); });
        // Filters on external ids only. The guid list stays empty and adds no clause.
        add(
            QString("getElementsForViewResultVariantList %1 e1").arg(id),
            [=](ZelHandler &h) { return h.getElementsForViewResultVariantList(id, { "e1" }); },
            [=](Statements &s) { return s.elementsOfViewResult("", id, { "e1" }, {}, 0); });
        // Combines both IN clauses, so an element must match both an external id and a guid.
        add(
            QString("getElementsForViewResultVariantList %1 e1,e2 g3,g2,g1").arg(id),
            [=](ZelHandler &h) {
                return h.getElementsForViewResultVariantList(id, { "e1", "e2" }, { "g3", "g2", "g1" });
            },
            [=](Statements &s) {
                return s.elementsOfViewResult("", id, { "e1", "e2" }, { "g3", "g2", "g1" }, 0);
            });
        // Passes `none` as the fourth argument and gives no category, which leaves the plain path.
        add(
            QString("getElementsForViewResultVariantList %1 g1,g3 no order").arg(id),
            [=](ZelHandler &h) {
                return h.getElementsForViewResultVariantList(id, {}, { "g1", "g3" }, none);
            },
            [=](Statements &s) {
                return s.elementsOfViewResult("", id, {}, { "g1", "g3" }, 0);
            });
        for (int category : { 12, 14, 16 })
            add(
                QString("getElementsForViewResultVariantList %1 category %2").arg(id).arg(category),
                [=](ZelHandler &h) {
                    return h.getElementsForViewResultVariantList(id, {}, {}, none, category);
                },
                [=](Statements &s) { return s.elementsOfViewResult("", id, {}, {}, category); });
    }
    for (const char *guid : { "g1", "g2", "g3", "gx" }) {
        add(
            QString("getMediaFileDirectoryByElementGUID %1").arg(guid),
            [=](ZelHandler &h) { return h.getMediaFileDirectoryByElementGUID(guid); },
            [=](Statements &s) { return s.directory("", guid); });
        add(
            QString("getCategoryIDsForElement %1").arg(guid),
            [=](ZelHandler &h) { return ids(h.getCategoryIDsForElement(guid)); },
            [=](Statements &s) { return s.categoryIds("", guid); });
        add(
            QString("getElementsValuesForElementVariantMap %1").arg(guid),
            [=](ZelHandler &h) { return h.getElementsValuesForElementVariantMap(guid); },
            [=](Statements &s) { return s.elementValues("", guid); });
    }
    // 5, 7 and -1 have rows, and 8 has a row only in box ''.
    for (int siid : { 5, 7, -1, 8 }) {
        add(
            QString("getViewResultsBySIIDVariantList %1").arg(siid),
            [=](ZelHandler &h) { return h.getViewResultsBySIIDVariantList(siid); },
            [=](Statements &s) { return s.viewResults(Key::SpotInstance, "", siid); });
        for (const char *key : { "ds1", "ds2", "" })
            add(
                QString("getViewResultBySIIDVariantMap %1 key '%2'").arg(siid).arg(key),
                [=](ZelHandler &h) { return h.getViewResultBySIIDVariantMap(siid, key); },
                [=](Statements &s) { return s.viewResultOfSpotInstance("", siid, key); });
    }
    for (const char *name : { "plug", "plug2", "none" })
        add(
            QString("getViewResultByPluginNameVariantList %1").arg(name),
            [=](ZelHandler &h) { return h.getViewResultByPluginNameVariantList(name); },
            [=](Statements &s) { return s.viewResults(Key::PluginName, "", QString(name)); });
    for (const char *name : { "Disp", "Other" })
        add(
            QString("getViewResultByPluginInstanceDisplayNameVariantList %1").arg(name),
            [=](ZelHandler &h) { return h.getViewResultByPluginInstanceDisplayNameVariantList(name); },
            [=](Statements &s) { return s.viewResults(Key::DisplayName, "", QString(name)); });
    for (const char *key : { "ds1", "ds2", "" })
        add(
            QString("getViewResultsByDataSourceKeyVariantList '%1'").arg(key),
            [=](ZelHandler &h) { return h.getViewResultsByDataSourceKeyVariantList(key); },
            [=](Statements &s) { return s.viewResults(Key::DataSource, "", QString(key)); });
    return all;
}

// Runs every case against the store on the calling thread; the lines of those that differ.
QStringList mismatches(ZelHandler &handler, Statements &statements, const QList<Case> &all)
{
    QStringList lines;
    for (const Case &c : all) {
        const QString expected = render(c.direct(statements));
        const QString actual = render(c.slot(handler));
        if (actual != expected)
            lines.append(c.name + "\n   store: " + actual + "\n  direct: " + expected);
    }
    return lines;
}

// One view result, category, element and media file of the default box, each
// value plain except the one that the column names (as "Table.Column").
QStringList singleRowContent(const QString &column, const QString &literal)
{
    // The minimal graph: view result 1, category 7, element g1 and media file 101, all linked in
    // box '' and found by data-source key "ds".
    const QList<QPair<QString, QStringList>> rows {
        { "ZelViewResults",
          { "''", "1", "'ds'", "5", "'Disp'", "'pcg'", "'plug'", "'2024-01-01T00:00:00'" } },
        { "ZelCategories", { "''", "7", "0", "'cat'", "'Cat'", "'2024-01-01T00:00:00'" } },
        { "ZelViewResultZelCategory", { "''", "7", "1" } },
        { "ZelViewResultZelElement", { "''", "'g1'", "1" } },
        { "ZelElementZelCategory", { "''", "7", "'g1'" } },
        { "ZelElementValues", { "''", "3", "'a'", "'v'", "'g1'" } },
    };
    // Column names in table order, so a column named after the dot picks the matching value to
    // replace.
    const QStringList elementColumns { "boxid", "Guid", "ExternalId", "Name", "LastModified" };
    QStringList element { "''", "'g1'", "'e1'", "'Elem'", "'2024-02-01T00:00:00'" };
    const QStringList fileColumns { "boxid",          "Id",           "Name",
                                    "Extension",      "Crc",          "SizeBytes",
                                    "DownloadUrl",    "Directory",    "ZelCategoryId",
                                    "ZelElementGuid", "LastModified", "IsDownloaded" };
    QStringList file { "''",
                       "101",
                       "'m'",
                       "'png'",
                       "7",
                       "10",
                       "'http://h/m'",
                       "'media\\a'",
                       "NULL",
                       "'g1'",
                       "'2024-04-01T00:00:00'",
                       "1" };
    // Splits "Table.Column" at the first dot. For example, "ZelMediaFiles.Crc" replaces the fifth
    // value of the file row with the literal. Only element and media-file columns can be replaced.
    const QString table = column.section('.', 0, 0), name = column.section('.', 1);
    if (table == "ZelElements")
        element[elementColumns.indexOf(name)] = literal;
    else if (table == "ZelMediaFiles")
        file[fileColumns.indexOf(name)] = literal;
    QStringList statements;
    for (const auto &[rowTable, values] : rows)
        statements.append("INSERT INTO " + rowTable + " VALUES (" + values.join(", ") + ")");
    // The element and file rows are written after the fixed rows, holding any replaced literal.
    statements.append("INSERT INTO ZelElements VALUES (" + element.join(", ") + ")");
    statements.append("INSERT INTO ZelMediaFiles VALUES (" + file.join(", ") + ")");
    return statements;
}

// Runs the calls on a thread of its own, whose connection opens a database built
// from the content and then altered; false when the database could not be built,
// altered or opened.
bool onDatabaseOf(const QStringList &content, const std::function<void(ZelHandler &, Statements &)> &calls,
                  const std::function<bool(ZelTestDb &)> &alter = nullptr)
{
    // VX_DATA_ROOT is put back to its value at entry on every return.
    const QByteArray dataRoot = qgetenv("VX_DATA_ROOT");
    const auto restore = qScopeGuard([&] { qputenv("VX_DATA_ROOT", dataRoot); });
    ZelTestDb db;
    // Short-circuits: content is inserted only into a created schema, and `alter` runs only after
    // the inserts succeed.
    if (!db.createCurrentSchema(4) || !db.exec(content) || (alter && !alter(db)))
        return false;
    // Closes the builder's connection before the handler and `Statements` open the file.
    db.closeRaw();
    bool opened = false;
    // Both connections are made and used inside the thread, because Qt SQL connections belong to
    // the thread that made them. `removeConnection` runs before the thread ends.
    QThread *thread = QThread::create([&] {
        Statements statements(db.path());
        ZelHandler handler;
        handler.open();
        opened = handler.isOpen();
        if (opened)
            calls(handler, statements);
        handler.removeConnection();
    });
    thread->start();
    // Waits up to 60 seconds. A timeout or a handler that did not open both count as failure.
    const bool ended = thread->wait(60000);
    delete thread;
    return ended && opened;
}

// Overwrites the pages of the media files' table and indexes: the schema still
// reads, their rows do not.
bool damageMediaFiles(ZelTestDb &db)
{
    // rootpage gives the first page of the table and of each index on it. Pages are numbered from
    // 1, so page n starts at byte (n - 1) * page size. Example: page 5 with 4096-byte pages starts
    // at 16384.
    const QStringList pages
        = db.column("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'ZelMediaFiles'");
    const qint64 pageSize = db.scalar("PRAGMA page_size").toLongLong();
    // The raw connection is closed before the file is written directly, so no open connection
    // holds the pages being overwritten.
    db.closeRaw();
    QFile file(db.path());
    // Fails when there are no pages, no usable page size, or the file will not open.
    if (pages.isEmpty() || pageSize <= 0 || !file.open(QIODevice::ReadWrite))
        return false;
    // Fills each whole root page with 0xff bytes, and stops with false on a short write or a
    // failed seek.
    for (const QString &page : pages)
        if (!file.seek((page.toLongLong() - 1) * pageSize)
            || file.write(QByteArray(pageSize, '\xff')) != pageSize)
            return false;
    return true;
}

// A date-time with everything that tells two apart, the zone's reading included.
QString describeDateTime(const QVariant &value)
{
    // Renders the type name, ISO text, validity, time spec, UTC offset and summer-time flag, so
    // two times that print alike but read differently still differ.
    const QDateTime time = value.toDateTime();
    return QStringLiteral("%1 %2 valid %3 spec %4 offset %5 summer %6")
        .arg(value.typeName(), time.toString(Qt::ISODateWithMs))
        .arg(time.isValid())
        .arg(time.timeSpec())
        .arg(time.offsetFromUtc())
        .arg(time.isDaylightTime());
}

} // namespace

// Registers the callable types so they can be QTest data columns.
Q_DECLARE_METATYPE(SlotCall)
Q_DECLARE_METATYPE(DirectCall)

class tst_ZelStatements : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void slotAnswersAsItsStatements_data();
    void slotAnswersAsItsStatements();
    void fixtureOffersSeveralRowsPerPick();
    void slotsAnswerAfterConnectionReplaced_data();
    void slotsAnswerAfterConnectionReplaced();
    void sharedFileStaysByteIdentical_data();
    void sharedFileStaysByteIdentical();
    void valuesReadAsTheDriverReadsThem_data();
    void valuesReadAsTheDriverReadsThem();
    void localTimesFollowTheZone_data();
    void localTimesFollowTheZone();
    void failedReadReportsTheDriversError();
    void readsLeaveNoLockBehind_data();
    void readsLeaveNoLockBehind();

private:
    // The fixture. The original file is also where `readsLeaveNoLockBehind` writes.
    std::unique_ptr<ZelTestDb> m_db;
    // Holds the copy that `m_statements` reads read-only.
    QTemporaryDir m_copyDir;
    std::unique_ptr<Statements> m_statements;
    // The handler under test, opened on the main thread for the data-driven comparisons.
    std::unique_ptr<ZelHandler> m_handler;
};

// Builds the fixture, then copies it only after closeRaw, so the copy is taken from a closed file.
// `removeConnection` is called before open, and the test requires the handler to be open
// afterwards.
void tst_ZelStatements::initTestCase()
{
    // Silences the handler's debug category while the many cases run.
    QLoggingCategory::setFilterRules("zelhandler.debug=false");
    m_db = std::make_unique<ZelTestDb>();
    QVERIFY(m_db->createCurrentSchema(4));
    QVERIFY(m_db->exec(content));
    m_db->closeRaw();
    const QString copy = m_copyDir.filePath("zel.db");
    QVERIFY(QFile::copy(m_db->path(), copy));
    m_statements = std::make_unique<Statements>(copy);
    m_handler = std::make_unique<ZelHandler>();
    m_handler->removeConnection();
    m_handler->open();
    QVERIFY(m_handler->isOpen());
}

// Removes the handler's connection before it and the other objects are destroyed.
void tst_ZelStatements::cleanupTestCase()
{
    m_handler->removeConnection();
    m_handler.reset();
    m_statements.reset();
    m_db.reset();
}

// One row per case, using the case name as the row tag.
void tst_ZelStatements::slotAnswersAsItsStatements_data()
{
    QTest::addColumn<SlotCall>("slot");
    QTest::addColumn<DirectCall>("direct");
    for (const Case &c : cases())
        QTest::newRow(qPrintable(c.name)) << c.slot << c.direct;
}

// The direct call runs first, and its errors must be empty, so a failed statement cannot pass as
// an empty expected answer.
void tst_ZelStatements::slotAnswersAsItsStatements()
{
    QFETCH(SlotCall, slot);
    QFETCH(DirectCall, direct);
    const QString expected = render(direct(*m_statements));
    QCOMPARE(m_statements->takeErrors(), QStringList());
    QCOMPARE(render(slot(*m_handler)), expected);
}

// Unless several rows compete for each first-row or last-row pick, a slot that picks a different
// row than the statement could still agree by chance. Each count here must therefore be above one.
void tst_ZelStatements::fixtureOffersSeveralRowsPerPick()
{
    // Each pick that the order of the rows decides has several candidates here.
    const QStringList candidates {
        "SELECT COUNT(*) FROM ZelViewResults WHERE boxid = '' AND SpotInstanceId IN (5, -1) AND "
        "DataSourceKey = "
        "'ds1'",
        "SELECT COUNT(*) FROM ZelCategories WHERE boxid = '' AND ExternalId = 'Dup'",
        "SELECT COUNT(*) FROM ZelElements WHERE boxid = '' AND ExternalId = 'e1'",
        "SELECT COUNT(*) FROM ZelElementZelCategory WHERE boxid = '' AND ZelElements_Guid = 'g1'",
        "SELECT COUNT(*) FROM ZelElementValues WHERE boxid = '' AND ZelElementGuid = 'g1' AND Name = 'a'",
        "SELECT COUNT(*) FROM ZelMediaFiles WHERE boxid = '' AND ZelElementGuid = 'g1'",
    };
    for (const QString &statement : candidates)
        QVERIFY2(m_db->scalar(statement).toInt() > 1, qPrintable(statement));
    // Closes the fixture connection that the count queries used.
    m_db->closeRaw();
}

// Replaces the connection either by closing the same database or by removing it altogether.
void tst_ZelStatements::slotsAnswerAfterConnectionReplaced_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("closed and opened") << false;
    QTest::newRow("removed and opened") << true;
}

// Runs all cases on a new thread, both before and after the connection is replaced. Mismatches
// from either round and the direct statements' errors must all be empty.
void tst_ZelStatements::slotsAnswerAfterConnectionReplaced()
{
    QFETCH(bool, remove);
    QStringList before, after, errors;
    QThread *thread = QThread::create([&] {
        // Built here: the thread's cached statements keep values that the cases share.
        const QList<Case> all = cases();
        // Connections are per thread, the plain one too.
        Statements statements(m_copyDir.filePath("zel.db"));
        // A fresh handler for this thread, since the main thread's connection cannot be used here.
        ZelHandler handler;
        handler.open();
        before = mismatches(handler, statements, all);
        if (remove)
            handler.removeConnection();
        else
            handler.database().close();
        // Reopens the handler after the close or removal, and the same cases run again.
        handler.open();
        after = mismatches(handler, statements, all);
        errors = statements.takeErrors();
        // Removes the handler's connection before the thread ends.
        handler.removeConnection();
    });
    thread->start();
    QVERIFY(thread->wait(60000));
    delete thread;
    QCOMPARE(errors, QStringList());
    QCOMPARE(before, QStringList());
    QCOMPARE(after, QStringList());
}

// Runs the same check against the current schema version and a newer one.
void tst_ZelStatements::sharedFileStaysByteIdentical_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("current version") << 4;
    QTest::newRow("newer version") << 5;
}

// Builds a separate database, runs every slot in two rounds, each with a newly opened handler, and
// then requires the same file names and identical bytes. Reading must neither write the file nor
// leave further files in the map that `files` returns.
void tst_ZelStatements::sharedFileStaysByteIdentical()
{
    QFETCH(int, version);
    const QByteArray dataRoot = qgetenv("VX_DATA_ROOT");
    const auto restore = qScopeGuard([&] { qputenv("VX_DATA_ROOT", dataRoot); });
    ZelTestDb db;
    QVERIFY(db.createCurrentSchema(version));
    QVERIFY(db.exec(content));
    db.closeRaw();
    // Captures the file names and their bytes before any slot runs.
    const QMap<QString, QByteArray> before = db.files();
    QCOMPARE(before.keys(), QStringList { "zel.db" });
    int answered = 0;
    QThread *thread = QThread::create([&] {
        const QList<Case> all = cases();
        for (int round = 0; round < 2; ++round) {
            ZelHandler handler;
            handler.open();
            if (handler.isOpen())
                ++answered;
            for (const Case &c : all)
                c.slot(handler);
            handler.removeConnection();
        }
    });
    thread->start();
    QVERIFY(thread->wait(60000));
    delete thread;
    // Both rounds must have opened.
    QCOMPARE(answered, 2);
    const QMap<QString, QByteArray> after = db.files();
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after.value("zel.db") == before.value("zel.db"));
}

// Each row puts one value into one column of the single-row database, and the tag names the case.
void tst_ZelStatements::valuesReadAsTheDriverReadsThem_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("literal");
    // Each value in a storage class other than its column's usual one.
    QTest::newRow("media id as text") << "ZelMediaFiles.Id"
                                      << "'x12'";
    QTest::newRow("media id as real") << "ZelMediaFiles.Id"
                                      << "2.5";
    QTest::newRow("media id beyond 32 bits") << "ZelMediaFiles.Id"
                                             << "8589934597";
    QTest::newRow("media id null") << "ZelMediaFiles.Id"
                                   << "NULL";
    QTest::newRow("name as blob") << "ZelMediaFiles.Name"
                                  << "x'4142'";
    QTest::newRow("name beyond ASCII") << "ZelMediaFiles.Name"
                                       << "'Grüße ☃'";
    QTest::newRow("name not UTF-8") << "ZelMediaFiles.Name"
                                    << "CAST(x'47C3FF41' AS TEXT)";
    QTest::newRow("name with a zero") << "ZelMediaFiles.Name"
                                      << "CAST(x'410042' AS TEXT)";
    QTest::newRow("crc as real") << "ZelMediaFiles.Crc"
                                 << "1.5";
    QTest::newRow("crc as text") << "ZelMediaFiles.Crc"
                                 << "'abc'";
    QTest::newRow("size negative") << "ZelMediaFiles.SizeBytes"
                                   << "-1";
    QTest::newRow("size as real") << "ZelMediaFiles.SizeBytes"
                                  << "1e19";
    QTest::newRow("size as text") << "ZelMediaFiles.SizeBytes"
                                  << "'big'";
    QTest::newRow("directory beyond ASCII") << "ZelMediaFiles.Directory"
                                            << "'médias\\é'";
    QTest::newRow("category id as blob") << "ZelMediaFiles.ZelCategoryId"
                                         << "x'3132'";
    QTest::newRow("time as integer") << "ZelMediaFiles.LastModified"
                                     << "1700000000";
    QTest::newRow("time as real") << "ZelMediaFiles.LastModified"
                                  << "2.5";
    QTest::newRow("time as blob") << "ZelMediaFiles.LastModified"
                                  << "CAST('2024-04-01T00:00:00' AS BLOB)";
    QTest::newRow("time in UTC") << "ZelMediaFiles.LastModified"
                                 << "'2024-04-01T00:00:00Z'";
    QTest::newRow("time with offset") << "ZelMediaFiles.LastModified"
                                      << "'2024-04-01T00:00:00+02:00'";
    QTest::newRow("time no time") << "ZelMediaFiles.LastModified"
                                  << "'2024-04-01'";
    QTest::newRow("time not a time") << "ZelMediaFiles.LastModified"
                                     << "'soon'";
    QTest::newRow("element external id as blob") << "ZelElements.ExternalId"
                                                 << "x'6531'";
    QTest::newRow("element name as blob") << "ZelElements.Name"
                                          << "x'4142'";
    QTest::newRow("element time as integer") << "ZelElements.LastModified"
                                             << "1700000000";
}

// Compares slot and statement answers on the altered database: media files, elements of view
// result 1, the category and the element by external id. It also compares the full description of
// the media file's lastModified date-time.
void tst_ZelStatements::valuesReadAsTheDriverReadsThem()
{
    QFETCH(QString, column);
    QFETCH(QString, literal);
    QStringList store, direct, errors;
    const bool ran = onDatabaseOf(singleRowContent(column, literal), [&](ZelHandler &h, Statements &s) {
        store << render(h.getMediaFilesByElementGUIDVariantList("", "g1"))
              << render(h.getElementsForViewResultVariantList(1))
              << render(h.getCategoryByExternalIDVariantMap("", "cat", "ds"));
        direct << render(s.mediaFilesOfElement("", "g1")) << render(s.elementsOfViewResult("", 1, {}, {}, 0))
               << render(s.categoryByExternalId("", "cat", "ds"));
        // The element lookup is rendered on its own, together with a second media-file read for
        // the time description.
        QVariantMap element = h.getElementByExternalIDVariantMap("", "e1", "ds");
        store << render(element)
              << describeDateTime(h.getMediaFilesByElementGUIDVariantList("", "g1").value(0).toMap().value(
                     "lastModified"));
        direct << render(s.elementByExternalId("", "e1", "ds"))
               << describeDateTime(s.mediaFilesOfElement("", "g1").value(0).toMap().value("lastModified"));
        errors = s.takeErrors();
    });
    QVERIFY(ran);
    QCOMPARE(errors, QStringList());
    QCOMPARE(store, direct);
}

// Each pair of zones is crossed with times around Berlin's spring and autumn changes.
void tst_ZelStatements::localTimesFollowTheZone_data()
{
    QTest::addColumn<QByteArray>("firstZone");
    QTest::addColumn<QByteArray>("secondZone");
    QTest::addColumn<QString>("time");
    // A null zone: TZ unset, the system's zone.
    const QList<QPair<QByteArray, QByteArray>> zones {
        { "Europe/Berlin", "UTC" },
        { QByteArray(), "Europe/Berlin" },
        { "Europe/Berlin", QByteArray() },
        { "Europe/Berlin", "America/New_York" },
    };
    const QStringList times {
        "2024-03-31T01:59:59", // the last second before summer time in Berlin
        "2024-03-31T02:30:00", // inside the hour that Berlin skips
        "2024-03-31T03:00:00", "2024-07-01T12:00:00",
        "2024-10-27T02:30:00", // inside the hour that Berlin repeats
        "2024-10-27T03:00:00",
    };
    for (const auto &[first, second] : zones)
        for (const QString &time : times)
            QTest::addRow("%s then %s, %s", first.isNull() ? "unset" : first.constData(),
                          second.isNull() ? "unset" : second.constData(), qPrintable(time))
                << first << second << time;
}

// Reads the media file's time under the first zone and then under the second. Each reading must
// match the driver's own conversion of the same text under the same zone. TZ is put back, or
// unset, afterwards.
void tst_ZelStatements::localTimesFollowTheZone()
{
    QFETCH(QByteArray, firstZone);
    QFETCH(QByteArray, secondZone);
    QFETCH(QString, time);
    const QByteArray tz = qgetenv("TZ");
    const bool tzSet = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] { tzSet ? qputenv("TZ", tz) : qunsetenv("TZ"); });
    // A null zone unsets TZ rather than setting it to an empty value.
    const auto setZone
        = [](const QByteArray &zone) { zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone); };
    QStringList store, driver;
    const QString literal = "'" + time + "'";
    const bool ran = onDatabaseOf(
        singleRowContent("ZelMediaFiles.LastModified", literal), [&](ZelHandler &h, Statements &) {
            // The second zone right after the first: within the same second.
            for (const QByteArray &zone : { firstZone, secondZone }) {
                setZone(zone);
                const QVariantMap file = h.getMediaFilesByElementGUIDVariantList("", "g1").value(0).toMap();
                store << describeDateTime(file.value("lastModified"));
                // The driver's reference: the stored text converted by QVariant under the zone
                // that is in effect at that moment.
                driver << describeDateTime(QVariant(time).toDateTime());
            }
        });
    QVERIFY(ran);
    QCOMPARE(store, driver);
}

// Damages the media-file pages, then requires the slot to return an empty list, the direct
// statement to fail once with a "malformed" error, two warnings (the first naming the method, the
// last equal to the driver's text) and one critical message.
void tst_ZelStatements::failedReadReportsTheDriversError()
{
    MessageRecorder recorder;
    // Starts out non-empty, so a slot that never assigned its result would fail the comparison.
    QVariantList files { "not read" };
    QStringList driverErrors;
    const bool ran = onDatabaseOf(
        content,
        [&](ZelHandler &h, Statements &s) {
            files = h.getMediaFilesByCategoryVariantList("", 16);
            s.mediaFilesOfCategory("", 16);
            driverErrors = s.takeErrors();
        },
        damageMediaFiles);
    QVERIFY(ran);
    QCOMPARE(files, QVariantList());
    QCOMPARE(driverErrors.size(), 1);
    // `run` joins the statement and the error with ": ", so the text after the last separator is
    // the driver's message.
    const QString driverError = driverErrors.first().section(": ", -1);
    QVERIFY2(driverError.contains("malformed"), qPrintable(driverError));
    const QStringList warnings = zelMessages(recorder, QtWarningMsg);
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.first().contains("ZelHandler::getMediaFilesByCategory("), qPrintable(warnings.first()));
    QCOMPARE(warnings.last(), driverError);
    QCOMPARE(zelMessages(recorder, QtCriticalMsg),
             QStringList { "getMediaFilesByCategory: Couldn't execute SQL query." });
}

// Each row calls a slot that reads fewer rows than the statement has.
void tst_ZelStatements::readsLeaveNoLockBehind_data()
{
    // Each stops before its statement has run out of rows, which is kept prepared for the next call.
    QTest::addColumn<SlotCall>("slot");
    QTest::newRow("first view result")
        << SlotCall([](ZelHandler &h) { return QVariant(h.getViewResultBySIIDVariantMap(5, "ds1")); });
    QTest::newRow("first directory") << SlotCall(
        [](ZelHandler &h) { return QVariant(h.getMediaFileDirectoryByElementGUID("g1")); });
    QTest::newRow("existence") << SlotCall([](ZelHandler &h) { return QVariant(h.categoryExists("", 14)); });
}

// After the slot returns, a second connection must complete a write transaction on the fixture
// file. A busy timeout of 0 makes any lock still held fail a step at once instead of waiting.
void tst_ZelStatements::readsLeaveNoLockBehind()
{
    QFETCH(SlotCall, slot);
    QVERIFY(!slot(*m_handler).isNull());
    // The writers are other programs: a read lock the store kept would make their commit fail.
    const QString name = QUuid::createUuid().toString();
    // The connection is removed once the scope below has destroyed the writer and its query.
    const auto removal = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", name);
        writer.setDatabaseName(m_db->path());
        writer.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        QVERIFY(writer.open());
        QSqlQuery write(writer);
        // The row inserted into box Z is deleted before the commit, so the fixture's rows are the
        // same afterwards.
        const QStringList steps { "BEGIN", "INSERT INTO ZelElementValues VALUES ('Z', 1, 'z', 'z', 'gz')",
                                  "DELETE FROM ZelElementValues WHERE boxid = 'Z'", "COMMIT" };
        for (const QString &step : steps)
            QVERIFY2(write.exec(step), qPrintable(step + ": " + write.lastError().text()));
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(tst_ZelStatements)
#include "tst_zelstatements.moc"
