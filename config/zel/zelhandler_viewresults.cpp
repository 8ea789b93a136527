#include "config/zel/zelbox_p.h"
#include "config/zel/zelhandler.h"
#include "config/zel/zelsql_p.h"
#include "config/zel/zelstatement_p.h"

namespace {

// The columns in the order every view-result statement selects them; the box id,
// where selected, comes last.
constexpr int boxIdColumn = 7;

ZelViewResult readViewResult(const ZelStatement &statement)
{
    ZelViewResult result;
    result.id = statement.intValue(0);
    result.spotInstanceId = statement.intValue(2);
    result.dataSourceKey = statement.stringValue(1);
    result.pluginContainerGuid = statement.stringValue(3);
    result.pluginInstanceDisplayName = statement.stringValue(4);
    result.pluginContainerShortName = statement.stringValue(5);
    result.lastModified = statement.dateTimeValue(6);
    return result;
}

QString boxScoped(const char *head, const QString &boxid)
{
    return QLatin1String(head) + ZelBox::condition(boxid) + QLatin1Char(';');
}

} // namespace

QList<ZelViewResult> ZelHandler::readViewResults(const char *signature, const QString &text,
                                                 const QString &boxid, const char *placeholder,
                                                 const QVariant &value, bool boxIdFromRow,
                                                 std::optional<int> categorySiid) const
{
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    QList<ZelViewResult> results;
    ZelStatement statement(db, text);
    statement.bind(placeholder, value);
    statement.bindBox(boxid);
    if (!statement.exec()) {
        const QString error = statement.lastError().text();
        qCDebug(lcZelHandler, "Query not successfull");
        qCDebug(lcZelHandler, "%s", qUtf8Printable(error));
        qCWarning(lcZelHandler, "%s", signature);
        qCWarning(lcZelHandler, "%s", qUtf8Printable(error));
        return {};
    }
    // Each row's categories are read while the statement still walks its rows, so whatever the
    // category query reports comes right after the row it belongs to.
    while (statement.next()) {
        qCDebug(lcZelHandler, "new ZelViewResult");
        ZelViewResult result = readViewResult(statement);
        result.boxId = boxIdFromRow ? statement.stringValue(boxIdColumn) : boxid;
        result.categories
            = getCategoriesBySIID(boxid, categorySiid.value_or(result.spotInstanceId), result.dataSourceKey);
        results.append(result);
    }
    return results;
}

QList<ZelViewResult> ZelHandler::getViewResultsBySIID(const QString &boxid, int siid) const
{
    return readViewResults(Q_FUNC_INFO, boxScoped(ZelSql::viewResultsBySiid, boxid), boxid, ":siid", siid,
                           false, siid);
}

std::unique_ptr<ZelViewResult> ZelHandler::getViewResultBySIID(const QString &boxid, int siid,
                                                               const QString &dataSourceKey) const
{
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    std::unique_ptr<ZelViewResult> result;
    {
        ZelStatement statement(db, boxScoped(ZelSql::viewResultBySiid, boxid));
        statement.bind(":siid", siid);
        statement.bind(":dsk", dataSourceKey);
        statement.bindBox(boxid);
        if (!statement.exec()) {
            qCDebug(lcZelHandler, "Query not successfull");
            qCWarning(lcZelHandler, "%s", Q_FUNC_INFO);
            qCWarning(lcZelHandler, "%s", qUtf8Printable(statement.lastError().text()));
            return nullptr;
        }
        if (!statement.next())
            return nullptr;
        result = std::make_unique<ZelViewResult>(readViewResult(statement));
    }
    result->boxId = boxid;
    result->lastModified = result->lastModified.toUTC();
    result->categories = getCategoriesBySIID(boxid, siid, dataSourceKey);
    return result;
}

QList<ZelViewResult> ZelHandler::getViewResultByPluginName(const QString &boxid,
                                                           const QString &pluginShortName) const
{
    return readViewResults(Q_FUNC_INFO, boxScoped(ZelSql::viewResultsByPluginName, boxid), boxid, ":plugin",
                           pluginShortName, false, std::nullopt);
}

QList<ZelViewResult> ZelHandler::getViewResultByPluginInstanceDisplayName(const QString &boxid,
                                                                          const QString &displayName) const
{
    return readViewResults(Q_FUNC_INFO, boxScoped(ZelSql::viewResultsByDisplayName, boxid), boxid, ":plugin",
                           displayName, true, std::nullopt);
}

QList<ZelViewResult> ZelHandler::getViewResultsByDataSourceKey(const QString &boxid,
                                                               const QString &dataSourceKey) const
{
    return readViewResults(Q_FUNC_INFO, boxScoped(ZelSql::viewResultsByDataSourceKey, boxid), boxid,
                           ":datasource", dataSourceKey, true, std::nullopt);
}

QVariantList ZelHandler::getViewResultsBySIIDVariantList(int siid)
{
    return viewResultsToVariantList(getViewResultsBySIID(defaultBoxId(), siid));
}

QVariantList ZelHandler::getViewResultsBySIIDVariantList(const QString &boxId, int siid)
{
    return viewResultsToVariantList(getViewResultsBySIID(boxId, siid));
}

QVariantMap ZelHandler::getViewResultBySIIDVariantMap(int siid, const QString &dataSourceKey)
{
    return getViewResultBySIIDVariantMap(defaultBoxId(), siid, dataSourceKey);
}

QVariantMap ZelHandler::getViewResultBySIIDVariantMap(const QString &boxid, int siid,
                                                      const QString &dataSourceKey)
{
    const std::unique_ptr<ZelViewResult> result = getViewResultBySIID(boxid, siid, dataSourceKey);
    return result ? viewResultToVariantMap(*result) : QVariantMap();
}

QVariantList ZelHandler::getViewResultByPluginNameVariantList(const QString &pluginShortName)
{
    return viewResultsToVariantList(getViewResultByPluginName(defaultBoxId(), pluginShortName));
}

QVariantList
ZelHandler::getViewResultByPluginInstanceDisplayNameVariantList(const QString &pluginIntanceDisplayName)
{
    return viewResultsToVariantList(
        getViewResultByPluginInstanceDisplayName(defaultBoxId(), pluginIntanceDisplayName));
}

QVariantList ZelHandler::getViewResultsByDataSourceKeyVariantList(const QString &dataSourceKey)
{
    return viewResultsToVariantList(getViewResultsByDataSourceKey(defaultBoxId(), dataSourceKey));
}
