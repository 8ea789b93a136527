/*
 * Declares ZelHandler, which joins QObject, for its slots, with the VxSqlDatabase base that holds
 * the connection and the version upgrades. The record queries return typed lists read by
 * ZelRecordReader. The slots return QVariant maps and lists, built by private helpers straight
 * from the rows. The shown box-less slots read in defaultBoxId(), and the other queries take their
 * box id as the first argument.
 */
#pragma once

#include "config/vxsqldatabase.h"
#include "config/zel/zelrecords.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

// Defined in zelhandler.cpp under the name "zelhandler"; both source files log under it.
Q_DECLARE_LOGGING_CATEGORY(lcZelHandler)

// Read side of the data-connector content in zel.db. Other programs write the
// content; this store only creates and upgrades the schema and answers queries,
// each scoped to one player box.
class ZelHandler : public QObject, public VxSqlDatabase
{
    Q_OBJECT
public:
    // Registers upgrade steps 3 and 4, while the base stays default-constructed.
    explicit ZelHandler(QObject *parent = nullptr);
    ~ZelHandler() override;

    // Both this and fileBaseName return "zel".
    QString name() const override;
    QString fileBaseName() const override;
    // Runs the fixed CREATE statements in order and returns false at the first one that fails.
    bool createTables() override;
    // Returns 4, the last step the constructor registers.
    int targetVersion() override;

    // Rewrites the zel tables for box ids and rebuilds ZelViewResults on (boxid, Id). Returns
    // false at the first failing statement.
    bool upgradeToVersion3();
    // Deletes the rows without a box, through deleteRowsWithoutBoxId on the handler's database.
    bool upgradeToVersion4();
    bool deleteRowsWithoutBoxId(QSqlDatabase &db);

    // An empty dataSourceKey drops the data-source clause. Each category comes with its media
    // files, read while the category rows are walked. A failing query gives an empty list.
    QList<ZelCategory> getCategoriesBySIID(const QString &boxid, int siid,
                                           const QString &dataSourceKey) const;
    // Empty id lists add no IN clause, and a categoryId of zero or less joins no category. An
    // orderBy outside the fixed column set is logged and ignored. Media files are read for each
    // element after the element rows are done.
    QList<ZelElement> getElementsForViewResult(const QString &boxid, int viewResultId,
                                               const QStringList &externalIDs,
                                               const QStringList &externalGUIDs, const QString &orderBy,
                                               int categoryId) const;
    // Empty when the query fails, as for the two media-file look-ups below.
    QList<ZelElementValue> getElementsValuesForElement(const QString &boxid,
                                                       const QString &elementGuid) const;
    QList<ZelMediaFile> getMediaFilesByCategory(const QString &boxid, int categoryId) const;
    QList<ZelMediaFile> getMediaFilesByElementGUID(const QString &boxid, const QString &elementGuid) const;

    QList<ZelViewResult> getViewResultsBySIID(const QString &boxid, int siid) const;
    std::unique_ptr<ZelViewResult> getViewResultBySIID(const QString &boxid, int siid,
                                                       const QString &dataSourceKey) const;
    QList<ZelViewResult> getViewResultByPluginName(const QString &boxid,
                                                   const QString &pluginShortName) const;
    QList<ZelViewResult> getViewResultByPluginInstanceDisplayName(const QString &boxid,
                                                                  const QString &displayName) const;
    QList<ZelViewResult> getViewResultsByDataSourceKey(const QString &boxid,
                                                       const QString &dataSourceKey) const;

    static QVariantMap mediaFileToVariantMap(const ZelMediaFile &file);
    static QVariantList mediaFilesToVariantList(const QList<ZelMediaFile> &files);
    static QVariantMap elementValueToVariantMap(const ZelElementValue &value);
    static QVariantMap elementValuesToVariantMap(const QList<ZelElementValue> &values);
    static QVariantMap categoryToVariantMap(const ZelCategory &category);
    static QVariantList categoriesToVariantList(const QList<ZelCategory> &categories);
    static QVariantMap elementToVariantMap(const ZelElement &element);
    static QVariantList elementsToVariantList(const QList<ZelElement> &elements);
    static QVariantMap viewResultToVariantMap(const ZelViewResult &viewResult);
    static QVariantList viewResultsToVariantList(const QList<ZelViewResult> &viewResults);

    // The slots' declaration order is their meta-object order, which callers rely on.
public slots:
    bool categoryExists(const QString &boxid, int Id) const;
    bool elementExists(const QString &boxid, const QString &guid) const;
    bool mediaFileExists(const QString &boxid, int Id) const;
    bool viewResultExists(const QString &boxid, int Id) const;
    bool spotInstanceIdExists(const QString &boxid, int Id) const;
    int getCategoryCountForViewResult(const QString &boxid, int viewResultId) const;
    int getCategoryCountForViewResult(int viewResultId) const;
    int getElementCountForViewResult(int viewResultId) const;
    int getElementCountForViewResult(const QString &boxid, int viewResultId) const;
    QString getMediaFileDirectoryByElementGUID(const QString &elementGuid) const;
    QString getMediaFileDirectoryByElementGUID(const QString &boxid, const QString &elementGuid) const;
    QList<int> getCategoryIDsForElement(const QString &elementGuid) const;
    QList<int> getCategoryIDsForElement(const QString &boxid, const QString &elementGuid) const;

    QVariantList getViewResultsBySIIDVariantList(int siid);
    QVariantList getViewResultsBySIIDVariantList(const QString &boxId, int siid);
    QVariantMap getViewResultBySIIDVariantMap(int siid, const QString &dataSourceKey);
    QVariantMap getViewResultBySIIDVariantMap(const QString &boxid, int siid, const QString &dataSourceKey);
    QVariantList getViewResultByPluginNameVariantList(const QString &pluginShortName);
    QVariantList getViewResultByPluginInstanceDisplayNameVariantList(const QString &pluginIntanceDisplayName);
    QVariantList getViewResultsByDataSourceKeyVariantList(const QString &dataSourceKey);

    // Both overloads read in the given box. The shorter one passes a null data-source key, so no
    // data-source filter applies.
    QVariantList getCategoriesBySIIDVariantList(const QString &boxid, int siid);
    QVariantList getCategoriesBySIIDVariantList(const QString &boxid, int siid, const QString &dataSourceKey);
    // Opens the thread's connection if needed. Returns an empty map when the query fails or finds
    // no row. Otherwise the map holds the category, its media files and its elements' external
    // ids.
    QVariantMap getCategoryByExternalIDVariantMap(const QString &boxid, const QString &externalId,
                                                  const QString &dataSourceKey);
    // Reads in defaultBoxId(). The defaults mean no id filter, no category and no ORDER BY.
    QVariantList getElementsForViewResultVariantList(int viewResultId,
                                                     const QStringList &externalIDs = QStringList(),
                                                     const QStringList &externalGUIDs = QStringList(),
                                                     const QString &orderBy = QString(), int categoryId = 0);
    // Returns an empty map when nothing matches. Otherwise the map holds the element, its values,
    // its media files and one categoryExternalId, taken from the last category row.
    QVariantMap getElementByExternalIDVariantMap(const QString &boxid, const QString &externalId,
                                                 const QString &dataSourceKey);
    // Reads in defaultBoxId().
    QVariantMap getElementsValuesForElementVariantMap(const QString &elementGuid);
    QVariantList getMediaFilesByCategoryVariantList(const QString &boxid, int categoryId);
    QVariantList getMediaFilesByElementGUIDVariantList(const QString &boxid, const QString &elementGuid);

protected:
    // Runs the read-cache setting on the opened connection; a failure is only warned about.
    void afterOpen() override;

private:
    // The queries above never open the thread's connection; only the two
    // external-id look-ups may, through the opening accessor.
    QSqlDatabase readConnection() const;
    // The slots' results, filled straight from the statements' rows.
    QVariantList mediaFileMapsByCategory(const QString &boxid, int categoryId) const;
    QVariantList mediaFileMapsByElementGUID(const QString &boxid, const QString &elementGuid) const;
    QVariantMap elementValueMapsForElement(const QString &boxid, const QString &elementGuid) const;
    // An empty dataSourceKey drops the data-source clause, as for getCategoriesBySIID.
    QVariantList categoryMapsBySIID(const QString &boxid, int siid, const QString &dataSourceKey) const;
    // Keeps the element maps and their GUIDs in parallel lists. Each element's mediaFiles are
    // added once the element statement is closed.
    QVariantList elementMapsForViewResult(const QString &boxid, int viewResultId,
                                          const QStringList &externalIDs, const QStringList &externalGUIDs,
                                          const QString &orderBy, int categoryId) const;
    QVariantList viewResultMaps(const char *signature, const QString &text, const QString &boxid,
                                const char *placeholder, const QVariant &value, bool boxIdFromRow,
                                std::optional<int> categorySiid) const;
    QList<ZelViewResult> readViewResults(const char *signature, const QString &text, const QString &boxid,
                                         const char *placeholder, const QVariant &value, bool boxIdFromRow,
                                         std::optional<int> categorySiid) const;
};
