#include "config/zel/zelbox_p.h"
#include "config/zel/zelhandler.h"
#include "config/zel/zelsql_p.h"
#include "config/zel/zelstatement_p.h"

#include <QSqlError>
#include <QSqlRecord>

namespace {

QString lastError(ZelStatement &statement) { return statement.query().lastError().text(); }

ZelMediaFile readMediaFile(const QSqlQuery &query)
{
    ZelMediaFile file;
    file.id = query.value(0).toInt();
    file.name = query.value(1).toString();
    file.extension = query.value(2).toString();
    // Writers store the unsigned checksum; the record keeps its low 32 bits.
    file.crc = static_cast<int>(static_cast<quint32>(query.value(3).toLongLong()));
    file.sizeBytes = query.value(4).toULongLong();
    file.downloadUrl = query.value(5).toString();
    file.directory = query.value(6).toString();
    file.zelCategoryId = query.value(7).toInt();
    file.zelElementGuid = query.value(8).toString();
    file.lastModified = query.value(9).toDateTime();
    return file;
}

QList<ZelMediaFile> readMediaFiles(QSqlQuery &query)
{
    QList<ZelMediaFile> files;
    while (query.next())
        files.append(readMediaFile(query));
    return files;
}

// The ordering of an element list is chosen from a fixed set; caller text never
// reaches the statement.
QString elementOrderClause(const QString &orderBy)
{
    static const char *const columns[] = { "Guid", "ExternalId", "Name", "LastModified" };
    const QStringList words = orderBy.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 2)
        return QString();
    QString direction = QStringLiteral("ASC");
    if (words.size() == 2) {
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

QString placeholderList(const char *prefix, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QLatin1String(prefix) + QString::number(i));
    return names.join(QLatin1Char(','));
}

void bindList(QSqlQuery &query, const char *prefix, const QStringList &values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(QLatin1String(prefix) + QString::number(i), values.at(i));
}

QString elementsStatement(const QString &boxid, const QStringList &externalIDs,
                          const QStringList &externalGUIDs, const QString &orderBy, int categoryId)
{
    // The view-result and category joins also hold the joined table to the box:
    // matching the link row's box alone would pair it with a view result or a
    // category of another box that shares the id.
    const QString sameBox = QLatin1String(" AND ");
    QString text = QLatin1String(ZelSql::elementsOfViewResult)
        + ZelBox::condition(boxid, "ZelViewResultZelElement") + sameBox
        + ZelBox::condition(boxid, "ZelViewResults");
    if (categoryId > 0)
        text += QLatin1String(ZelSql::elementsCategoryJoin)
            + ZelBox::condition(boxid, "ZelViewResultZelCategory") + sameBox
            + ZelBox::condition(boxid, "ZelCategories");
    text += QLatin1String(ZelSql::elementsWhere) + ZelBox::condition(boxid, "ZelElements");
    if (!externalGUIDs.isEmpty())
        text += QLatin1String(ZelSql::elementsGuidIn) + placeholderList(":guid", externalGUIDs.size())
            + QLatin1String(") ");
    if (!externalIDs.isEmpty())
        text += QLatin1String(ZelSql::elementsExternalIdIn) + placeholderList(":eid", externalIDs.size())
            + QLatin1String(") ");
    if (categoryId > 0)
        text += QLatin1String(ZelSql::elementsCategoryId);
    if (!orderBy.isEmpty()) {
        const QString order = elementOrderClause(orderBy);
        if (order.isEmpty())
            qCWarning(lcZelHandler, "Ignoring unknown element order %s", qUtf8Printable(orderBy));
        text += order;
    }
    return text;
}

ZelElement readElement(const QSqlQuery &query, const QSqlRecord &record)
{
    ZelElement element;
    element.guid = query.value(record.indexOf(QLatin1String("Guid"))).toString();
    element.externalId = query.value(record.indexOf(QLatin1String("ExternalId"))).toString();
    element.name = query.value(record.indexOf(QLatin1String("Name"))).toString();
    element.lastModified = query.value(record.indexOf(QLatin1String("LastModified"))).toDateTime();
    return element;
}

void logMapQueryFailure(ZelStatement &statement)
{
    qCDebug(lcZelHandler, "Query not successfull");
    qCDebug(lcZelHandler, "%s", qUtf8Printable(lastError(statement)));
}

// Runs a look-up by external id and data source in one box; false, after the failure message, when it fails.
bool execExternalIdLookup(ZelStatement &statement, const QString &boxid, const QString &externalId,
                          const QString &dataSourceKey)
{
    QSqlQuery &query = statement.query();
    query.bindValue(QStringLiteral(":externalId"), externalId);
    query.bindValue(QStringLiteral(":dsk"), dataSourceKey);
    ZelBox::bind(query, boxid);
    if (statement.exec())
        return true;
    logMapQueryFailure(statement);
    return false;
}

} // namespace

QList<ZelMediaFile> ZelHandler::getMediaFilesByCategory(const QString &boxid, int categoryId) const
{
    ZelStatement statement(readConnection(),
                           QLatin1String(ZelSql::mediaFilesByCategory) + ZelBox::condition(boxid)
                               + QLatin1Char(';'));
    statement.query().bindValue(QStringLiteral(":cid"), categoryId);
    ZelBox::bind(statement.query(), boxid);
    if (!statement.exec()) {
        qCCritical(lcZelHandler, "getMediaFilesByCategory: Couldn't execute SQL query.");
        qCWarning(lcZelHandler, "%s", Q_FUNC_INFO);
        qCWarning(lcZelHandler, "%s", qUtf8Printable(lastError(statement)));
        return {};
    }
    return readMediaFiles(statement.query());
}

QList<ZelMediaFile> ZelHandler::getMediaFilesByElementGUID(const QString &boxid,
                                                           const QString &elementGuid) const
{
    ZelStatement statement(readConnection(),
                           QLatin1String(ZelSql::mediaFilesByElement) + ZelBox::condition(boxid)
                               + QLatin1Char(';'));
    statement.query().bindValue(QStringLiteral(":guid"), elementGuid);
    ZelBox::bind(statement.query(), boxid);
    if (!statement.exec()) {
        qCDebug(lcZelHandler) << "getMediaFilesByElementGUID FAILED" << lastError(statement);
        qCCritical(lcZelHandler, "getMediaFilesByElementGUID: Couldn't execute SQL query.");
        return {};
    }
    return readMediaFiles(statement.query());
}

QList<ZelElementValue> ZelHandler::getElementsValuesForElement(const QString &boxid,
                                                               const QString &elementGuid) const
{
    ZelStatement statement(
        readConnection(), QLatin1String(ZelSql::elementValues) + ZelBox::condition(boxid) + QLatin1Char(';'));
    statement.query().bindValue(QStringLiteral(":guid"), elementGuid);
    ZelBox::bind(statement.query(), boxid);
    if (!statement.exec()) {
        qCDebug(lcZelHandler) << "getElementsValuesForElement FAILED" << lastError(statement);
        return {};
    }
    QList<ZelElementValue> values;
    QSqlQuery &query = statement.query();
    while (query.next())
        values.append({ query.value(0).toInt(), query.value(1).toString(), query.value(2).toString() });
    return values;
}

QList<ZelCategory> ZelHandler::getCategoriesBySIID(const QString &boxid, int siid,
                                                   const QString &dataSourceKey) const
{
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    QList<ZelCategory> categories;
    {
        ZelStatement statement(
            db,
            QLatin1String(ZelSql::categoriesBySiid) + ZelBox::condition(boxid, "ZelViewResults")
                + QLatin1String(dataSourceKey.isEmpty() ? ";" : ZelSql::categoriesBySiidDataSource));
        QSqlQuery &query = statement.query();
        query.bindValue(QStringLiteral(":siid"), siid);
        ZelBox::bind(query, boxid);
        if (!dataSourceKey.isEmpty())
            query.bindValue(QStringLiteral(":dsk"), dataSourceKey);
        if (!statement.exec()) {
            qCCritical(lcZelHandler, "getCategoriesBySIID: Couldn't execute SQL query.");
            return {};
        }
        while (query.next())
            categories.append({ query.value(0).toInt(),
                                query.value(4).toInt(),
                                query.value(1).toString(),
                                query.value(2).toString(),
                                query.value(3).toDateTime(),
                                {} });
    }
    // Sub-queries after the outer statement is released, so each can reuse its prepared form.
    for (ZelCategory &category : categories)
        category.mediaFiles = getMediaFilesByCategory(boxid, category.id);
    return categories;
}

QList<ZelElement> ZelHandler::getElementsForViewResult(const QString &boxid, int viewResultId,
                                                       const QStringList &externalIDs,
                                                       const QStringList &externalGUIDs,
                                                       const QString &orderBy, int categoryId) const
{
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    QList<ZelElement> elements;
    {
        const QString text = elementsStatement(boxid, externalIDs, externalGUIDs, orderBy, categoryId);
        qCDebug(lcZelHandler, "%s", qUtf8Printable(text));
        ZelStatement statement(db, text);
        QSqlQuery &query = statement.query();
        query.bindValue(QStringLiteral(":id"), viewResultId);
        ZelBox::bind(query, boxid);
        bindList(query, ":guid", externalGUIDs);
        bindList(query, ":eid", externalIDs);
        if (categoryId > 0)
            query.bindValue(QStringLiteral(":cid"), categoryId);
        if (!statement.exec()) {
            qCDebug(lcZelHandler) << "getElementsForViewResult FAILED" << lastError(statement);
            return {};
        }
        const QSqlRecord record = query.record();
        while (query.next())
            elements.append(readElement(query, record));
    }
    for (ZelElement &element : elements)
        element.mediaFiles = getMediaFilesByElementGUID(boxid, element.guid);
    return elements;
}

QVariantList ZelHandler::getCategoriesBySIIDVariantList(const QString &boxid, int siid)
{
    return categoriesToVariantList(getCategoriesBySIID(boxid, siid, QString()));
}

QVariantList ZelHandler::getCategoriesBySIIDVariantList(const QString &boxid, int siid,
                                                        const QString &dataSourceKey)
{
    return categoriesToVariantList(getCategoriesBySIID(boxid, siid, dataSourceKey));
}

QVariantMap ZelHandler::getCategoryByExternalIDVariantMap(const QString &boxid, const QString &externalId,
                                                          const QString &dataSourceKey)
{
    // The opening accessor: this may be the first data-connector call on the thread.
    const QSqlDatabase db = database();
    ZelReadScope scope(db);
    QVariantMap map;
    int id = 0;
    {
        ZelStatement statement(db,
                               QLatin1String(ZelSql::categoryByExternalId)
                                   + ZelBox::condition(boxid, "ZelViewResults") + QLatin1Char(';'));
        if (!execExternalIdLookup(statement, boxid, externalId, dataSourceKey))
            return {};
        QSqlQuery &query = statement.query();
        if (!query.next())
            return {};
        id = query.value(0).toInt();
        map.insert(QStringLiteral("id"), id);
        map.insert(QStringLiteral("parentCategoryId"), query.value(4).toInt());
        map.insert(QStringLiteral("externalId"), externalId);
        map.insert(QStringLiteral("name"), query.value(2).toString());
        map.insert(QStringLiteral("lastModified"), query.value(3).toString());
    }
    map.insert(QStringLiteral("mediaFiles"), mediaFilesToVariantList(getMediaFilesByCategory(boxid, id)));

    QVariantList elementExternalIds;
    ZelStatement elements(db,
                          QLatin1String(ZelSql::categoryElementExternalIds)
                              + ZelBox::condition(boxid, "ZelCategories") + QLatin1String(");"));
    elements.query().bindValue(QStringLiteral(":externalId"), externalId);
    ZelBox::bind(elements.query(), boxid);
    if (!elements.exec())
        logMapQueryFailure(elements);
    while (elements.query().next())
        elementExternalIds.append(elements.query().value(0));
    map.insert(QStringLiteral("elementExternalIds"), elementExternalIds);
    return map;
}

QVariantList ZelHandler::getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                             const QStringList &externalGUIDs,
                                                             const QString &orderBy, int categoryId)
{
    return elementsToVariantList(getElementsForViewResult(defaultBoxId(), viewResultId, externalIDs,
                                                          externalGUIDs, orderBy, categoryId));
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
        ZelStatement statement(db,
                               QLatin1String(ZelSql::elementByExternalId)
                                   + ZelBox::condition(boxid, "ZelViewResults") + QLatin1Char(';'));
        if (!execExternalIdLookup(statement, boxid, externalId, dataSourceKey))
            return {};
        QSqlQuery &query = statement.query();
        if (!query.next())
            return {};
        guid = query.value(0).toString();
        map.insert(QStringLiteral("guid"), guid);
        map.insert(QStringLiteral("externalId"), externalId);
        map.insert(QStringLiteral("name"), query.value(2).toString());
        map.insert(QStringLiteral("lastModified"), query.value(3).toString());
    }
    map.insert(QStringLiteral("elementValues"),
               elementValuesToVariantMap(getElementsValuesForElement(boxid, guid)));
    map.insert(QStringLiteral("mediaFiles"),
               mediaFilesToVariantList(getMediaFilesByElementGUID(boxid, guid)));

    ZelStatement categories(db,
                            QLatin1String(ZelSql::elementCategoryExternalIds)
                                + ZelBox::condition(boxid, "ZelElements") + QLatin1String(");"));
    categories.query().bindValue(QStringLiteral(":externalId"), externalId);
    ZelBox::bind(categories.query(), boxid);
    if (!categories.exec())
        logMapQueryFailure(categories);
    while (categories.query().next()) // the last row's value stands
        map.insert(QStringLiteral("categoryExternalId"), categories.query().value(0).toString());
    return map;
}

QVariantMap ZelHandler::getElementsValuesForElementVariantMap(const QString &elementGuid)
{
    return elementValuesToVariantMap(getElementsValuesForElement(defaultBoxId(), elementGuid));
}

QVariantList ZelHandler::getMediaFilesByCategoryVariantList(const QString &boxid, int categoryId)
{
    return mediaFilesToVariantList(getMediaFilesByCategory(boxid, categoryId));
}

QVariantList ZelHandler::getMediaFilesByElementGUIDVariantList(const QString &boxid,
                                                               const QString &elementGuid)
{
    return mediaFilesToVariantList(getMediaFilesByElementGUID(boxid, elementGuid));
}
