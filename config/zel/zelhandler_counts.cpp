/*
 * Answers existence, count and look-up questions about records in a box over the read connection.
 * Each query text is built by ZelBox::statement from a ZelSql head and the box id, and runKeyed
 * then binds one key and the box before running it. exists counts any first row as found and warns
 * on a second. count reads column 0 of the first row. On failure or no match the results are
 * false, 0, a null string or an empty list.
 */
#include "config/zel/zelbox_p.h"
#include "config/zel/zelhandler.h"
#include "config/zel/zelsql_p.h"
#include "config/zel/zelstatement_p.h"

#include <QSqlError>

namespace {

// The key bind first, then the box: a null box id binds nothing, an empty one
// binds the empty text.
template<typename Key>
bool runKeyed(ZelStatement &statement, const char *keyName, const Key &key, const QString &boxid)
{
    statement.bind(keyName, key);
    statement.bindBox(boxid);
    // Callers read lastError themselves when this returns false.
    return statement.exec();
}

// Reports a second matching row, which the writers should never leave behind.
template<typename Key, typename WarnDuplicate>
bool exists(const QSqlDatabase &db, const char *signature, const char *head, const char *keyName,
            const Key &key, const QString &boxid, WarnDuplicate warnDuplicate)
{
    // The signature only labels the failure log, while head is the query text that
    // ZelBox::statement turns into the box's statement.
    ZelStatement statement(db, ZelBox::statement(head, boxid));
    if (!runKeyed(statement, keyName, key, boxid)) {
        qCWarning(lcZelHandler, "%s", signature);
        qCWarning(lcZelHandler, "%s", qUtf8Printable(statement.lastError().text()));
        return false;
    }
    // No row means the record is absent in this box.
    if (!statement.next())
        return false;
    // A second row only triggers the warning: with two rows for ID 5 the result is still true.
    if (statement.next())
        warnDuplicate();
    return true;
}

int count(const QSqlDatabase &db, const char *head, int id, const QString &boxid)
{
    ZelStatement statement(db, ZelBox::statement(head, boxid));
    // A failed query and a query with no row both give 0 without any log, so 0 cannot tell an
    // error from an empty count.
    if (!runKeyed(statement, ":id", id, boxid) || !statement.next())
        return 0;
    return statement.intValue(0);
}

} // namespace

bool ZelHandler::categoryExists(const QString &boxid, int Id) const
{
    // Q_FUNC_INFO passes this method's own signature for the failure log, and the lambda copies Id
    // for the duplicate warning.
    return exists(readConnection(), Q_FUNC_INFO, ZelSql::categoryExists, ":id", Id, boxid,
                  [Id] { qCWarning(lcZelHandler, "Multiple ZelCategories with the same ID %d !!!!", Id); });
}

bool ZelHandler::elementExists(const QString &boxid, const QString &guid) const
{
    // The lambda captures guid by reference, which holds because exists calls it before this
    // method returns.
    return exists(readConnection(), Q_FUNC_INFO, ZelSql::elementExists, ":guid", guid, boxid, [&guid] {
        qCWarning(lcZelHandler, "Multiple ZelElements with the same GUID %s !!!!", guid.toUtf8().constData());
    });
}

bool ZelHandler::mediaFileExists(const QString &boxid, int Id) const
{
    return exists(readConnection(), Q_FUNC_INFO, ZelSql::mediaFileExists, ":id", Id, boxid,
                  [Id] { qCWarning(lcZelHandler, "Multiple ZelMediaFiles with the same ID %d !!!!", Id); });
}

bool ZelHandler::viewResultExists(const QString &boxid, int Id) const
{
    return exists(readConnection(), Q_FUNC_INFO, ZelSql::viewResultExists, ":id", Id, boxid,
                  [Id] { qCWarning(lcZelHandler, "Multiple ZelViewResults with the same ID %d !!!!", Id); });
}

bool ZelHandler::spotInstanceIdExists(const QString &boxid, int Id) const
{
    // Many view results may share a spot instance: no duplicate check here.
    ZelStatement statement(readConnection(), ZelBox::statement(ZelSql::spotInstanceIdExists, boxid));
    if (!runKeyed(statement, ":id", Id, boxid)) {
        qCWarning(lcZelHandler, "%s", Q_FUNC_INFO);
        qCWarning(lcZelHandler, "%s", qUtf8Printable(statement.lastError().text()));
        return false;
    }
    // Any row counts as found, whether there is one or many.
    return statement.next();
}

int ZelHandler::getCategoryCountForViewResult(const QString &boxid, int viewResultId) const
{
    return count(readConnection(), ZelSql::categoryCount, viewResultId, boxid);
}

// Overloads without a box id ask the default box.
int ZelHandler::getCategoryCountForViewResult(int viewResultId) const
{
    return getCategoryCountForViewResult(defaultBoxId(), viewResultId);
}

int ZelHandler::getElementCountForViewResult(int viewResultId) const
{
    return getElementCountForViewResult(defaultBoxId(), viewResultId);
}

int ZelHandler::getElementCountForViewResult(const QString &boxid, int viewResultId) const
{
    return count(readConnection(), ZelSql::elementCount, viewResultId, boxid);
}

QString ZelHandler::getMediaFileDirectoryByElementGUID(const QString &elementGuid) const
{
    return getMediaFileDirectoryByElementGUID(defaultBoxId(), elementGuid);
}

QString ZelHandler::getMediaFileDirectoryByElementGUID(const QString &boxid, const QString &elementGuid) const
{
    // This statement takes a tail text in addition to the head, unlike the other look-ups here.
    ZelStatement statement(
        readConnection(),
        ZelBox::statement(ZelSql::mediaFileDirectory, boxid, nullptr, ZelSql::mediaFileDirectoryTail));
    // Only the first row is used, and a failure or no row gives a null QString.
    if (!runKeyed(statement, ":guid", elementGuid, boxid) || !statement.next())
        return QString();
    // Backslashes become forward slashes, so "media\\a\\b" is returned as "media/a/b".
    return statement.stringValue(0).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QList<int> ZelHandler::getCategoryIDsForElement(const QString &elementGuid) const
{
    return getCategoryIDsForElement(defaultBoxId(), elementGuid);
}

QList<int> ZelHandler::getCategoryIDsForElement(const QString &boxid, const QString &elementGuid) const
{
    ZelStatement statement(readConnection(), ZelBox::statement(ZelSql::categoryIds, boxid));
    QList<int> ids;
    // A failure is logged at debug level only and returns an empty list, the same as an element
    // with no categories.
    if (!runKeyed(statement, ":guid", elementGuid, boxid)) {
        qCDebug(lcZelHandler) << "getCategoryIDsForElement FAILED" << statement.lastError().text();
        return ids;
    }
    // IDs are appended in the order the rows come back.
    while (statement.next())
        ids.append(statement.intValue(0));
    return ids;
}
