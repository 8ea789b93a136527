/*
 * Reads view results from a box either as ZelViewResult records or as variant maps, filling each
 * result's categories by a second look-up keyed on spot instance id and data source key. The list
 * queries go through readViewResults or viewResultMaps. Both run walkViewResults inside one
 * ZelReadScope and differ only in what they append per row. The single look-up by spot instance
 * and data source key runs its own statement and ends it before reading categories. It also
 * converts the time to UTC. Overloads without a box id use defaultBoxId().
 */
#include "config/zel/zelbox_p.h"
#include "config/zel/zelhandler.h"
#include "config/zel/zelrecordmap_p.h"
#include "config/zel/zelrecordreader_p.h"
#include "config/zel/zelsql_p.h"
#include "config/zel/zelstatement_p.h"

namespace {

// A failure names the record query, whether it ran for records or for the slots' maps.
constexpr char viewResultsBySiidSignature[]
    = "QList<ZelViewResult> ZelHandler::getViewResultsBySIID(const QString&, int) const";
constexpr char viewResultBySiidSignature[]
    = "std::unique_ptr<ZelViewResult> ZelHandler::getViewResultBySIID(const QString&, int, const QString&) "
      "const";
constexpr char viewResultsByPluginNameSignature[]
    = "QList<ZelViewResult> ZelHandler::getViewResultByPluginName(const QString&, const QString&) const";
constexpr char viewResultsByDisplayNameSignature[]
    = "QList<ZelViewResult> ZelHandler::getViewResultByPluginInstanceDisplayName(const QString&, "
      "const QString&) const";
constexpr char viewResultsByDataSourceKeySignature[]
    = "QList<ZelViewResult> ZelHandler::getViewResultsByDataSourceKey(const QString&, const QString&) const";

// The row's view result in the box that was asked for or, with boxIdFromRow, the box the row names.
ZelViewResult readViewResult(const ZelStatement &statement, const QString &boxid, bool boxIdFromRow)
{
    ZelViewResult result = ZelRecordReader::viewResult(statement);
    // The display-name and data-source look-ups pass true, so each result carries the box column
    // of its row. The others stamp the requested box.
    result.boxId = boxIdFromRow ? statement.stringValue(ZelRecordReader::viewResultBoxIdColumn) : boxid;
    return result;
}

// The look-up by spot instance and data source gives its time in UTC.
ZelViewResult readViewResultInUtc(const ZelStatement &statement, const QString &boxid)
{
    ZelViewResult result = readViewResult(statement, boxid, false);
    // Only the single look-up converts, and list look-ups keep lastModified as read.
    result.lastModified = result.lastModified.toUTC();
    return result;
}

// A view result read here holds no elements and no media files.
QVariantMap viewResultMap(ZelViewResult result, QVariantList categories)
{
    // The two empty lists take the places of elements and media files.
    return ZelRecordMap::viewResult(std::move(result), std::move(categories), QVariantList(), QVariantList());
}

// Runs a view-result statement; false, after its failure messages, when it fails.
bool execViewResults(ZelStatement &statement, const char *signature, const QString &boxid,
                     const char *placeholder, const QVariant &value)
{
    // Binding keeps the same order as elsewhere: the key first, then the box.
    statement.bind(placeholder, value);
    statement.bindBox(boxid);
    if (statement.exec())
        return true;
    // The error text is fetched once and logged twice, at debug and at warning level.
    const QString error = statement.lastError().text();
    qCDebug(lcZelHandler, "Query not successfull");
    qCDebug(lcZelHandler, "%s", qUtf8Printable(error));
    qCWarning(lcZelHandler, "%s", signature);
    qCWarning(lcZelHandler, "%s", qUtf8Printable(error));
    return false;
}

// Runs a view-result statement in one read scope and hands each row to readRow. Each row's
// categories are read while the statement still walks its rows, so whatever the category query
// reports comes right after the row it belongs to.
template<typename ReadRow>
void walkViewResults(const QSqlDatabase &db, const char *signature, const QString &text, const QString &boxid,
                     const char *placeholder, const QVariant &value, ReadRow readRow)
{
    // The scope lives until the function returns, so it spans the statement and every readRow
    // call, including the category queries they run.
    ZelReadScope scope(db);
    ZelStatement statement(db, text);
    // On failure readRow is never called, so the caller returns an empty list, just as for a query
    // with no rows.
    if (!execViewResults(statement, signature, boxid, placeholder, value))
        return;
    while (statement.next()) {
        qCDebug(lcZelHandler, "new ZelViewResult");
        readRow(statement);
    }
}

// Runs the statement of getViewResultBySIID; false, after its failure messages, when it fails.
bool execViewResultBySiid(ZelStatement &statement, const char *signature, const QString &boxid, int siid,
                          const QString &dataSourceKey)
{
    // Both the spot instance id and the data source key must match, and the box is bound last.
    statement.bind(":siid", siid);
    statement.bind(":dsk", dataSourceKey);
    statement.bindBox(boxid);
    if (statement.exec())
        return true;
    // Unlike execViewResults, the error text is logged only once, as a warning.
    qCDebug(lcZelHandler, "Query not successfull");
    qCWarning(lcZelHandler, "%s", signature);
    qCWarning(lcZelHandler, "%s", qUtf8Printable(statement.lastError().text()));
    return false;
}

} // namespace

QList<ZelViewResult> ZelHandler::readViewResults(const char *signature, const QString &text,
                                                 const QString &boxid, const char *placeholder,
                                                 const QVariant &value, bool boxIdFromRow,
                                                 std::optional<int> categorySiid) const
{
    QList<ZelViewResult> results;
    walkViewResults(readConnection(), signature, text, boxid, placeholder, value,
                    [&](const ZelStatement &statement) {
                        ZelViewResult result = readViewResult(statement, boxid, boxIdFromRow);
                        // categorySiid overrides the row's own id. With nullopt a row whose
                        // spotInstanceId is 7 gets the categories of 7. With a categorySiid of 3
                        // it gets the categories of 3. The categories are always read in the
                        // requested boxid.
                        result.categories = getCategoriesBySIID(
                            boxid, categorySiid.value_or(result.spotInstanceId), result.dataSourceKey);
                        // Results keep the row order of the query.
                        results.append(result);
                    });
    return results;
}

QVariantList ZelHandler::viewResultMaps(const char *signature, const QString &text, const QString &boxid,
                                        const char *placeholder, const QVariant &value, bool boxIdFromRow,
                                        std::optional<int> categorySiid) const
{
    QVariantList results;
    walkViewResults(readConnection(), signature, text, boxid, placeholder, value,
                    [&](const ZelStatement &statement) {
                        ZelViewResult result = readViewResult(statement, boxid, boxIdFromRow);
                        // The categories come back already as maps, so no ZelCategory records are
                        // built here.
                        QVariantList categories = categoryMapsBySIID(
                            boxid, categorySiid.value_or(result.spotInstanceId), result.dataSourceKey);
                        results.append(viewResultMap(std::move(result), std::move(categories)));
                    });
    return results;
}

QList<ZelViewResult> ZelHandler::getViewResultsBySIID(const QString &boxid, int siid) const
{
    // The requested siid is also the category key, so every result reads its categories under that
    // siid.
    return readViewResults(viewResultsBySiidSignature, ZelBox::statement(ZelSql::viewResultsBySiid, boxid),
                           boxid, ":siid", siid, false, siid);
}

std::unique_ptr<ZelViewResult> ZelHandler::getViewResultBySIID(const QString &boxid, int siid,
                                                               const QString &dataSourceKey) const
{
    // The connection handle is taken once, so the scope and the statement share it.
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    std::unique_ptr<ZelViewResult> result;
    {
        // The statement lives in its own block, so it is destroyed before getCategoriesBySIID
        // queries the same connection, while the read scope still holds.
        ZelStatement statement(db, ZelBox::statement(ZelSql::viewResultBySiid, boxid));
        // A failure or no row gives nullptr. Only the first row is read, and any further row is
        // ignored.
        if (!execViewResultBySiid(statement, viewResultBySiidSignature, boxid, siid, dataSourceKey)
            || !statement.next())
            return nullptr;
        result = std::make_unique<ZelViewResult>(readViewResultInUtc(statement, boxid));
    }
    // The categories are keyed on the requested siid and data source key rather than on fields
    // read from the row.
    result->categories = getCategoriesBySIID(boxid, siid, dataSourceKey);
    return result;
}

QList<ZelViewResult> ZelHandler::getViewResultByPluginName(const QString &boxid,
                                                           const QString &pluginShortName) const
{
    // Plugin names key the rows, and each result's own spot instance id keys its categories.
    return readViewResults(viewResultsByPluginNameSignature,
                           ZelBox::statement(ZelSql::viewResultsByPluginName, boxid), boxid, ":plugin",
                           pluginShortName, false, std::nullopt);
}

QList<ZelViewResult> ZelHandler::getViewResultByPluginInstanceDisplayName(const QString &boxid,
                                                                          const QString &displayName) const
{
    // The display name binds to the same ":plugin" placeholder, and the box comes from each row.
    return readViewResults(viewResultsByDisplayNameSignature,
                           ZelBox::statement(ZelSql::viewResultsByDisplayName, boxid), boxid, ":plugin",
                           displayName, true, std::nullopt);
}

QList<ZelViewResult> ZelHandler::getViewResultsByDataSourceKey(const QString &boxid,
                                                               const QString &dataSourceKey) const
{
    // Each row's box column names its box, while the categories are still read in the requested
    // box.
    return readViewResults(viewResultsByDataSourceKeySignature,
                           ZelBox::statement(ZelSql::viewResultsByDataSourceKey, boxid), boxid, ":datasource",
                           dataSourceKey, true, std::nullopt);
}

QVariantList ZelHandler::getViewResultsBySIIDVariantList(int siid)
{
    // Uses the default box; the same holds for the other overloads that take no box id.
    return getViewResultsBySIIDVariantList(defaultBoxId(), siid);
}

QVariantList ZelHandler::getViewResultsBySIIDVariantList(const QString &boxId, int siid)
{
    return viewResultMaps(viewResultsBySiidSignature, ZelBox::statement(ZelSql::viewResultsBySiid, boxId),
                          boxId, ":siid", siid, false, siid);
}

QVariantMap ZelHandler::getViewResultBySIIDVariantMap(int siid, const QString &dataSourceKey)
{
    return getViewResultBySIIDVariantMap(defaultBoxId(), siid, dataSourceKey);
}

QVariantMap ZelHandler::getViewResultBySIIDVariantMap(const QString &boxid, int siid,
                                                      const QString &dataSourceKey)
{
    const QSqlDatabase db = readConnection();
    ZelReadScope scope(db);
    // The default-constructed value is replaced only when a row is found.
    ZelViewResult result;
    {
        ZelStatement statement(db, ZelBox::statement(ZelSql::viewResultBySiid, boxid));
        if (!execViewResultBySiid(statement, viewResultBySiidSignature, boxid, siid, dataSourceKey)
            || !statement.next())
            return {};
        result = readViewResultInUtc(statement, boxid);
    }
    // The categories are read after the statement block has ended, with the requested siid and
    // key.
    QVariantList categories = categoryMapsBySIID(boxid, siid, dataSourceKey);
    return viewResultMap(std::move(result), std::move(categories));
}

QVariantList ZelHandler::getViewResultByPluginNameVariantList(const QString &pluginShortName)
{
    // The box id is fetched once, so the statement text and the binding agree on the same box.
    const QString boxid = defaultBoxId();
    return viewResultMaps(viewResultsByPluginNameSignature,
                          ZelBox::statement(ZelSql::viewResultsByPluginName, boxid), boxid, ":plugin",
                          pluginShortName, false, std::nullopt);
}

QVariantList
ZelHandler::getViewResultByPluginInstanceDisplayNameVariantList(const QString &pluginIntanceDisplayName)
{
    // The statement text is built for this box, and readViewResult stamps the box column of each
    // row.
    const QString boxid = defaultBoxId();
    return viewResultMaps(viewResultsByDisplayNameSignature,
                          ZelBox::statement(ZelSql::viewResultsByDisplayName, boxid), boxid, ":plugin",
                          pluginIntanceDisplayName, true, std::nullopt);
}

QVariantList ZelHandler::getViewResultsByDataSourceKeyVariantList(const QString &dataSourceKey)
{
    const QString boxid = defaultBoxId();
    // The data-source statement is built for the default box, while each returned map carries the
    // box named in its row.
    return viewResultMaps(viewResultsByDataSourceKeySignature,
                          ZelBox::statement(ZelSql::viewResultsByDataSourceKey, boxid), boxid, ":datasource",
                          dataSourceKey, true, std::nullopt);
}
