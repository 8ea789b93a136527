/*
 * Answers the box-scoped content reads. Each query takes its text from ZelBox::statement, which
 * each thread joins once per box condition, and runs it as a ZelStatement with its keys and the
 * box bound. Rows become records through ZelRecordReader or QVariant maps through ZelRecordMap.
 * The record getters and the map helpers share one text builder and one exec helper, so both fail
 * and log alike. Categories and elements come back with their media files, read by further queries
 * inside one ZelReadScope.
 */
#include "config/zel/zelbox_p.h"
#include "config/zel/zelhandler.h"
#include "config/zel/zelrecordmap_p.h"
#include "config/zel/zelrecordreader_p.h"
#include "config/zel/zelsql_p.h"
#include "config/zel/zelstatement_p.h"

namespace {

QString lastError(const ZelStatement &statement) { return statement.lastError().text(); }

// Steps the statement to its end, appending readRow's result for each row. A result with no rows
// gives an empty list.
template<typename Rows, typename ReadRow> Rows readRows(ZelStatement &statement, ReadRow readRow)
{
    Rows rows;
    while (statement.next())
        rows.append(readRow(statement));
    return rows;
}

// Every non-null box gets the same text, since ZelBox::statement keys only on whether the box is
// null.
QString mediaFilesByCategoryText(const QString &boxid)
{
    return ZelBox::statement(ZelSql::mediaFilesByCategory, boxid);
}

// The failure names the record query, whether it ran for records or for the slots' maps.
constexpr char mediaFilesByCategorySignature[]
    = "QList<ZelMediaFile> ZelHandler::getMediaFilesByCategory(const QString&, int) const";

// Binds one key and the box and runs the statement; false, after report(statement), when it fails.
template<typename Key, typename Report>
bool execKeyed(ZelStatement &statement, const char *keyName, const Key &key, const QString &boxid,
               Report report)
{
    // Binds the one key and the box, then runs the statement. report sees only the failed
    // statement, so each caller chooses its own messages.
    statement.bind(keyName, key);
    statement.bindBox(boxid);
    if (statement.exec())
        return true;
    report(statement);
    return false;
}

// Runs the statement of getMediaFilesByCategory; false, after its failure messages, when it fails.
bool execMediaFilesByCategory(ZelStatement &statement, const QString &boxid, int categoryId)
{
    // Logs the critical line, then the record query's signature and the driver's error. The map
    // helper and the record getter both log these.
    return execKeyed(statement, ":cid", categoryId, boxid, [](const ZelStatement &failed) {
        qCCritical(lcZelHandler, "getMediaFilesByCategory: Couldn't execute SQL query.");
        qCWarning(lcZelHandler, "%s", mediaFilesByCategorySignature);
        qCWarning(lcZelHandler, "%s", qUtf8Printable(lastError(failed)));
    });
}

QString mediaFilesByElementText(const QString &boxid)
{
    return ZelBox::statement(ZelSql::mediaFilesByElement, boxid);
}

bool execMediaFilesByElement(ZelStatement &statement, const QString &boxid, const QString &elementGuid)
{
    // Logs the error at debug level before the critical line.
    return execKeyed(statement, ":guid", elementGuid, boxid, [](const ZelStatement &failed) {
        qCDebug(lcZelHandler) << "getMediaFilesByElementGUID FAILED" << lastError(failed);
        qCCritical(lcZelHandler, "getMediaFilesByElementGUID: Couldn't execute SQL query.");
    });
}

QString elementValuesText(const QString &boxid) { return ZelBox::statement(ZelSql::elementValues, boxid); }

bool execElementValues(ZelStatement &statement, const QString &boxid, const QString &elementGuid)
{
    // A failure is logged only at debug level, and the caller then returns an empty result.
    return execKeyed(statement, ":guid", elementGuid, boxid, [](const ZelStatement &failed) {
        qCDebug(lcZelHandler) << "getElementsValuesForElement FAILED" << lastError(failed);
    });
}

// Reads the row into a ZelMediaFile first and converts that, so maps and records carry the same
// fields.
QVariantMap readMediaFileMap(const ZelStatement &statement)
{
    return ZelRecordMap::mediaFile(ZelRecordReader::mediaFile(statement));
}

// The maps of elementValuesToVariantMap, straight from the rows.
QVariantMap readElementValueMaps(ZelStatement &statement)
{
    // All values of one element go into one map through insertElementValue. With no rows the map
    // stays empty.
    QVariantMap map;
    while (statement.next())
        ZelRecordMap::insertElementValue(map, ZelRecordReader::elementValue(statement));
    return map;
}

QString categoriesBySiidText(const QString &boxid, const QString &dataSourceKey)
{
    // The tail's address is part of ZelBox's cache key, so the plain form and the data-source form
    // are cached apart. The box condition goes on ZelViewResults.boxid.
    return ZelBox::statement(ZelSql::categoriesBySiid, boxid, "ZelViewResults",
                             dataSourceKey.isEmpty() ? ";" : ZelSql::categoriesBySiidDataSource);
}

// Runs the category statement in one read scope and hands each row to readRow, which reads the
// category's media files while the statement still walks its rows.
template<typename ReadRow>
void walkCategories(const QSqlDatabase &db, const QString &boxid, int siid, const QString &dataSourceKey,
                    ReadRow readRow)
{
    // The scope spans both the category rows and the media queries that readRow makes for them.
    ZelReadScope scope(db);
    ZelStatement statement(db, categoriesBySiidText(boxid, dataSourceKey));
    statement.bind(":siid", siid);
    statement.bindBox(boxid);
    // Bound only with the data-source tail, which is the text that carries :dsk.
    if (!dataSourceKey.isEmpty())
        statement.bind(":dsk", dataSourceKey);
    // On failure readRow never runs, so the caller's list stays empty.
    if (!statement.exec()) {
        qCCritical(lcZelHandler, "getCategoriesBySIID: Couldn't execute SQL query.");
        return;
    }
    while (statement.next())
        readRow(statement);
}

// The ordering of an element list is chosen from a fixed set; caller text never
// reaches the statement.
QString elementOrderClause(const QString &orderBy)
{
    // Only these column names reach the text, spelled as here whatever case the caller used.
    static const char *const columns[] = { "Guid", "ExternalId", "Name", "LastModified" };
    // For example, "  name   desc " simplifies and splits into "name" and "desc", which gives "
    // ORDER BY ZelElements.Name DESC ".
    const QStringList words = orderBy.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Zero words, or more than two such as "Name DESC x", give an empty clause, which the caller
    // logs and skips.
    if (words.isEmpty() || words.size() > 2)
        return QString();
    QString direction = QStringLiteral("ASC");
    if (words.size() == 2) {
        // A second word must be ASC or DESC, in any case; anything else rejects the whole order.
        if (words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0)
            direction = QStringLiteral("DESC");
        else if (words[1].compare(QLatin1String("ASC"), Qt::CaseInsensitive) != 0)
            return QString();
    }
    for (const char *column : columns)
        if (words[0].compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return QLatin1String(" ORDER BY ZelElements.") + QLatin1String(column) + QLatin1Char(' ')
                + direction + QLatin1Char(' ');
    return QString();
}

// ":guid0,:guid1,..." onto text, without a text of its own for each name.
void appendPlaceholders(QString &text, const char *prefix, int count)
{
    // For example, prefix ":guid" with count 3 appends ":guid0,:guid1,:guid2", and count 0 appends
    // nothing.
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QLatin1String(prefix);
        text += QString::number(i);
    }
}

void bindList(ZelStatement &statement, const char *prefix, const QStringList &values)
{
    // Builds the names in the same order as appendPlaceholders, so the value at index i goes to
    // the prefix plus i.
    for (int i = 0; i < values.size(); ++i)
        statement.bind((QByteArray(prefix) + QByteArray::number(i)).constData(), values.at(i));
}

// The statement up to its id lists, fixed for a box condition and whether a category is joined:
// joined once per thread for each.
QString elementsHead(const QString &boxid, bool withCategory)
{
    // The first index is whether the box is null and the second whether a category is joined, so
    // each thread keeps four texts. All non-null boxes share one text, as the condition binds
    // :boxid rather than holding the box itself.
    thread_local QString heads[2][2];
    QString &head = heads[boxid.isNull()][withCategory];
    // A built head always holds text, so a null head means it is not built yet.
    if (!head.isNull())
        return head;
    // The view-result and category joins also hold the joined table to the box:
    // matching the link row's box alone would pair it with a view result or a
    // category of another box that shares the id.
    const QString sameBox = QLatin1String(" AND ");
    head = QLatin1String(ZelSql::elementsOfViewResult) + ZelBox::condition(boxid, "ZelViewResultZelElement")
        + sameBox + ZelBox::condition(boxid, "ZelViewResults");
    if (withCategory)
        head += QLatin1String(ZelSql::elementsCategoryJoin)
            + ZelBox::condition(boxid, "ZelViewResultZelCategory") + sameBox
            + ZelBox::condition(boxid, "ZelCategories");
    // The element table itself is held to the box last, before any id list or order.
    head += QLatin1String(ZelSql::elementsWhere) + ZelBox::condition(boxid, "ZelElements");
    return head;
}

QString elementsStatement(const QString &boxid, const QStringList &externalIDs,
                          const QStringList &externalGUIDs, const QString &orderBy, int categoryId)
{
    // A categoryId of zero or less selects the head without the category join, and no :cid clause
    // follows.
    QString text = elementsHead(boxid, categoryId > 0);
    // The GUID list comes before the external-id list. execElements binds both under the same
    // prefixes, and an empty list adds neither text nor bindings.
    if (!externalGUIDs.isEmpty()) {
        text += QLatin1String(ZelSql::elementsGuidIn);
        appendPlaceholders(text, ":guid", int(externalGUIDs.size()));
        text += QLatin1String(") ");
    }
    if (!externalIDs.isEmpty()) {
        text += QLatin1String(ZelSql::elementsExternalIdIn);
        appendPlaceholders(text, ":eid", int(externalIDs.size()));
        text += QLatin1String(") ");
    }
    if (categoryId > 0)
        text += QLatin1String(ZelSql::elementsCategoryId);
    // An unknown order appends nothing beyond the warning, so the text keeps no ORDER BY.
    if (!orderBy.isEmpty()) {
        const QString order = elementOrderClause(orderBy);
        if (order.isEmpty())
            qCWarning(lcZelHandler, "Ignoring unknown element order %s", qUtf8Printable(orderBy));
        text += order;
    }
    return text;
}

QString loggedElementsStatement(const QString &boxid, const QStringList &externalIDs,
                                const QStringList &externalGUIDs, const QString &orderBy, int categoryId)
{
    const QString text = elementsStatement(boxid, externalIDs, externalGUIDs, orderBy, categoryId);
    // Logs the full text at debug level before the statement is built from it.
    qCDebug(lcZelHandler, "%s", qUtf8Printable(text));
    return text;
}

bool execElements(ZelStatement &statement, const QString &boxid, int viewResultId,
                  const QStringList &externalIDs, const QStringList &externalGUIDs, int categoryId)
{
    // The bindings mirror the text elementsStatement built, with :cid only when the category
    // clause was added.
    statement.bind(":id", viewResultId);
    statement.bindBox(boxid);
    bindList(statement, ":guid", externalGUIDs);
    bindList(statement, ":eid", externalIDs);
    if (categoryId > 0)
        statement.bind(":cid", categoryId);
    if (statement.exec())
        return true;
    qCDebug(lcZelHandler) << "getElementsForViewResult FAILED" << lastError(statement);
    return false;
}

void logMapQueryFailure(const ZelStatement &statement)
{
    // Shared by the two external-id look-ups and their second queries; it logs at debug level
    // only.
    qCDebug(lcZelHandler, "Query not successfull");
    qCDebug(lcZelHandler, "%s", qUtf8Printable(lastError(statement)));
}

// Runs a look-up by external id and data source in one box; false, after the failure message, when it fails.
bool execExternalIdLookup(ZelStatement &statement, const QString &boxid, const QString &externalId,
                          const QString &dataSourceKey)
{
    statement.bind(":externalId", externalId);
    statement.bind(":dsk", dataSourceKey);
    statement.bindBox(boxid);
    // On failure the look-up returns an empty map, so no partial map is built.
    if (statement.exec())
        return true;
    logMapQueryFailure(statement);
    return false;
}

} // namespace

QList<ZelMediaFile> ZelHandler::getMediaFilesByCategory(const QString &boxid, int categoryId) const
{
    // A failed run gives an empty list; otherwise each row becomes one ZelMediaFile.
    ZelStatement statement(readConnection(), mediaFilesByCategoryText(boxid));
    if (!execMediaFilesByCategory(statement, boxid, categoryId))
        return {};
    return readRows<QList<ZelMediaFile>>(statement, &ZelRecordReader::mediaFile);
}

QVariantList ZelHandler::mediaFileMapsByCategory(const QString &boxid, int categoryId) const
{
    // Uses the same text and exec as the record getter; only the row reader differs.
    ZelStatement statement(readConnection(), mediaFilesByCategoryText(boxid));
    if (!execMediaFilesByCategory(statement, boxid, categoryId))
        return {};
    return readRows<QVariantList>(statement, &readMediaFileMap);
}

QList<ZelMediaFile> ZelHandler::getMediaFilesByElementGUID(const QString &boxid,
                                                           const QString &elementGuid) const
{
    ZelStatement statement(readConnection(), mediaFilesByElementText(boxid));
    if (!execMediaFilesByElement(statement, boxid, elementGuid))
        return {};
    return readRows<QList<ZelMediaFile>>(statement, &ZelRecordReader::mediaFile);
}

QVariantList ZelHandler::mediaFileMapsByElementGUID(const QString &boxid, const QString &elementGuid) const
{
    ZelStatement statement(readConnection(), mediaFilesByElementText(boxid));
    if (!execMediaFilesByElement(statement, boxid, elementGuid))
        return {};
    return readRows<QVariantList>(statement, &readMediaFileMap);
}

QList<ZelElementValue> ZelHandler::getElementsValuesForElement(const QString &boxid,
                                                               const QString &elementGuid) const
{
    ZelStatement statement(readConnection(), elementValuesText(boxid));
    if (!execElementValues(statement, boxid, elementGuid))
        return {};
    QList<ZelElementValue> values;
    while (statement.next())
        values.append(ZelRecordReader::elementValue(statement));
    return values;
}

QVariantMap ZelHandler::elementValueMapsForElement(const QString &boxid, const QString &elementGuid) const
{
    ZelStatement statement(readConnection(), elementValuesText(boxid));
    if (!execElementValues(statement, boxid, elementGuid))
        return {};
    return readElementValueMaps(statement);
}

QList<ZelCategory> ZelHandler::getCategoriesBySIID(const QString &boxid, int siid,
                                                   const QString &dataSourceKey) const
{
    QList<ZelCategory> categories;
    // The media query runs for each category while the category statement still walks its rows. A
    // failed or empty category query leaves the list empty.
    walkCategories(readConnection(), boxid, siid, dataSourceKey, [&](const ZelStatement &statement) {
        ZelCategory category = ZelRecordReader::category(statement);
        // The category's media files are read in the same box.
        category.mediaFiles = getMediaFilesByCategory(boxid, category.id);
        categories.append(category);
    });
    return categories;
}

QVariantList ZelHandler::categoryMapsBySIID(const QString &boxid, int siid,
                                            const QString &dataSourceKey) const
{
    QVariantList categories;
    walkCategories(readConnection(), boxid, siid, dataSourceKey, [&](const ZelStatement &statement) {
        ZelCategory category = ZelRecordReader::category(statement);
        QVariantList mediaFiles = mediaFileMapsByCategory(boxid, category.id);
        categories.append(ZelRecordMap::category(std::move(category), std::move(mediaFiles)));
    });
    return categories;
}

QList<ZelElement> ZelHandler::getElementsForViewResult(const QString &boxid, int viewResultId,
                                                       const QStringList &externalIDs,
                                                       const QStringList &externalGUIDs,
                                                       const QString &orderBy, int categoryId) const
{
    // The connection is taken once, so the scope and the element statement share it.
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    QList<ZelElement> elements;
    {
        // The inner block ends the element statement before the media queries below run on the
        // same connection.
        ZelStatement statement(
            db, loggedElementsStatement(boxid, externalIDs, externalGUIDs, orderBy, categoryId));
        // A failed element query returns an empty list at once, without any media queries.
        if (!execElements(statement, boxid, viewResultId, externalIDs, externalGUIDs, categoryId))
            return {};
        while (statement.next())
            elements.append(ZelRecordReader::element(statement));
    }
    // Makes one media query per element, in row order.
    for (ZelElement &element : elements)
        element.mediaFiles = getMediaFilesByElementGUID(boxid, element.guid);
    return elements;
}

QVariantList ZelHandler::elementMapsForViewResult(const QString &boxid, int viewResultId,
                                                  const QStringList &externalIDs,
                                                  const QStringList &externalGUIDs, const QString &orderBy,
                                                  int categoryId) const
{
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    // Element maps and their GUIDs are kept in parallel lists, so guids[i] belongs to elements[i].
    QList<QVariantMap> elements;
    QStringList guids;
    {
        ZelStatement statement(
            db, loggedElementsStatement(boxid, externalIDs, externalGUIDs, orderBy, categoryId));
        if (!execElements(statement, boxid, viewResultId, externalIDs, externalGUIDs, categoryId))
            return {};
        while (statement.next()) {
            ZelElement element = ZelRecordReader::element(statement);
            guids.append(element.guid);
            // Its media files are read once the statement is done.
            elements.append(ZelRecordMap::element(std::move(element), QVariantMap(), QVariantList()));
        }
    }
    QVariantList list;
    list.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        // QVariantMap::insert replaces any mediaFiles entry the map already has.
        elements[i].insert(QStringLiteral("mediaFiles"), mediaFileMapsByElementGUID(boxid, guids.at(i)));
        list.append(std::move(elements[i]));
    }
    return list;
}

QVariantList ZelHandler::getCategoriesBySIIDVariantList(const QString &boxid, int siid)
{
    // Passes a null data-source key, which gives the category text without the data-source clause.
    return categoryMapsBySIID(boxid, siid, QString());
}

QVariantList ZelHandler::getCategoriesBySIIDVariantList(const QString &boxid, int siid,
                                                        const QString &dataSourceKey)
{
    return categoryMapsBySIID(boxid, siid, dataSourceKey);
}

QVariantMap ZelHandler::getCategoryByExternalIDVariantMap(const QString &boxid, const QString &externalId,
                                                          const QString &dataSourceKey)
{
    // The opening accessor: this may be the first data-connector call on the thread.
    const QSqlDatabase db = database();
    // Both statements, and the media and element queries between them, run inside this one scope.
    ZelReadScope scope(db);
    QVariantMap map;
    int id = 0;
    {
        // The box condition goes on ZelViewResults.boxid.
        ZelStatement statement(db, ZelBox::statement(ZelSql::categoryByExternalId, boxid, "ZelViewResults"));
        if (!execExternalIdLookup(statement, boxid, externalId, dataSourceKey))
            return {};
        // No matching row gives an empty map, not a map with an id of 0.
        if (!statement.next())
            return {};
        // Row columns: 0 is the id, 2 the name, 3 lastModified and 4 parentCategoryId. externalId
        // comes from the argument, not the row.
        id = statement.intValue(0);
        map.insert(QStringLiteral("id"), id);
        map.insert(QStringLiteral("parentCategoryId"), statement.intValue(4));
        map.insert(QStringLiteral("externalId"), externalId);
        map.insert(QStringLiteral("name"), statement.stringValue(2));
        map.insert(QStringLiteral("lastModified"), statement.stringValue(3));
    }
    // Read after the first statement's block has ended.
    map.insert(QStringLiteral("mediaFiles"), mediaFileMapsByCategory(boxid, id));

    QVariantList elementExternalIds;
    ZelStatement elements(
        db, ZelBox::statement(ZelSql::categoryElementExternalIds, boxid, "ZelCategories", ");"));
    elements.bind(":externalId", externalId);
    elements.bindBox(boxid);
    // A failing second query is only logged. The map is still returned, with an empty
    // elementExternalIds list.
    if (!elements.exec())
        logMapQueryFailure(elements);
    while (elements.next())
        elementExternalIds.append(elements.value(0));
    map.insert(QStringLiteral("elementExternalIds"), elementExternalIds);
    return map;
}

QVariantList ZelHandler::getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                             const QStringList &externalGUIDs,
                                                             const QString &orderBy, int categoryId)
{
    // The box-less slot reads in defaultBoxId().
    return elementMapsForViewResult(defaultBoxId(), viewResultId, externalIDs, externalGUIDs, orderBy,
                                    categoryId);
}

QVariantMap ZelHandler::getElementByExternalIDVariantMap(const QString &boxid, const QString &externalId,
                                                         const QString &dataSourceKey)
{
    // The opening accessor: this may be the first data-connector call on the thread.
    const QSqlDatabase db = database();
    ZelReadScope scope(db);
    QVariantMap map;
    QString guid;
    {
        ZelStatement statement(db, ZelBox::statement(ZelSql::elementByExternalId, boxid, "ZelViewResults"));
        if (!execExternalIdLookup(statement, boxid, externalId, dataSourceKey))
            return {};
        // As for categories, no row gives an empty map.
        if (!statement.next())
            return {};
        // Columns 0, 2 and 3 give the guid, name and lastModified. The GUID keys the value and
        // media reads below.
        guid = statement.stringValue(0);
        map.insert(QStringLiteral("guid"), guid);
        map.insert(QStringLiteral("externalId"), externalId);
        map.insert(QStringLiteral("name"), statement.stringValue(2));
        map.insert(QStringLiteral("lastModified"), statement.stringValue(3));
    }
    // Both reads run after the first statement has ended, in the same box and scope.
    map.insert(QStringLiteral("elementValues"), elementValueMapsForElement(boxid, guid));
    map.insert(QStringLiteral("mediaFiles"), mediaFileMapsByElementGUID(boxid, guid));

    ZelStatement categories(
        db, ZelBox::statement(ZelSql::elementCategoryExternalIds, boxid, "ZelElements", ");"));
    categories.bind(":externalId", externalId);
    categories.bindBox(boxid);
    // A failing category query is only logged, and the map then has no categoryExternalId entry.
    if (!categories.exec())
        logMapQueryFailure(categories);
    while (categories.next()) // the last row's value stands
        map.insert(QStringLiteral("categoryExternalId"), categories.stringValue(0));
    return map;
}

QVariantMap ZelHandler::getElementsValuesForElementVariantMap(const QString &elementGuid)
{
    // Reads in defaultBoxId().
    return elementValueMapsForElement(defaultBoxId(), elementGuid);
}

QVariantList ZelHandler::getMediaFilesByCategoryVariantList(const QString &boxid, int categoryId)
{
    // Passes straight through to the map helper, so its failures are logged under
    // getMediaFilesByCategory's signature.
    return mediaFileMapsByCategory(boxid, categoryId);
}

QVariantList ZelHandler::getMediaFilesByElementGUIDVariantList(const QString &boxid,
                                                               const QString &elementGuid)
{
    return mediaFileMapsByElementGUID(boxid, elementGuid);
}
