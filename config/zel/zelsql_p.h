/*
 * Holds SQL texts as compile-time fragments that callers join with box conditions and placeholder
 * lists to make complete statements. Most fragments end in a dangling AND, an open parenthesis or
 * an unfinished ON clause, so a text is valid only once the caller appends what completes it.
 * Fragments that begin with AND or WHERE continue another text instead. The select lists fix the
 * column order that ZelRecordReader reads by index.
 */
#pragma once

// Fixed statement texts of the data-connector queries. Each piece ends where a box
// condition or a placeholder list goes; no caller text is ever joined in.
namespace ZelSql {

// Each link-table join matches box ids either by equality or by both being NULL. NULL = NULL is
// not true in SQL, so rows without a box id would otherwise never join. Columns come in the order
// ZelRecordReader::category reads, with ParentCategoryId last. Rows whose SpotInstanceId is -1
// match whatever :siid is bound.
inline constexpr char categoriesBySiid[]
    = "SELECT     ZelCategories.Id,     ZelCategories.ExternalId,     ZelCategories.Name,     "
      "ZelCategories.LastModified,     ZelCategories.ParentCategoryId FROM ZelViewResultZelCategory     "
      "INNER JOIN ZelViewResults ON         ZelViewResultZelCategory.ZelViewResults_Id = ZelViewResults.Id   "
      "     AND (ZelViewResultZelCategory.boxid = ZelViewResults.boxid             OR "
      "(ZelViewResultZelCategory.boxid IS NULL AND ZelViewResults.boxid IS NULL)            )    INNER JOIN "
      "ZelCategories ON         ZelViewResultZelCategory.ZelCategories_Id = ZelCategories.Id        AND "
      "(ZelViewResultZelCategory.boxid = ZelCategories.boxid              OR (ZelViewResultZelCategory.boxid "
      "IS NULL AND ZelCategories.boxid IS NULL)             ) WHERE (ZelViewResults.SpotInstanceId = :siid "
      "OR SpotInstanceId = -1) AND ";
// Begins with AND and ends the statement with a semicolon, so it can only follow a condition that
// is already complete.
inline constexpr char categoriesBySiidDataSource[] = " AND ZelViewResults.DataSourceKey = :dsk;";
// Same select list and joins as categoriesBySiid, but filtered by external id and data source key
// instead of spot instance.
inline constexpr char categoryByExternalId[]
    = "SELECT     ZelCategories.Id,     ZelCategories.ExternalId,     ZelCategories.Name,     "
      "ZelCategories.LastModified,     ZelCategories.ParentCategoryId FROM ZelViewResultZelCategory     "
      "INNER JOIN ZelViewResults ON         ZelViewResultZelCategory.ZelViewResults_Id = ZelViewResults.Id   "
      "     AND (ZelViewResultZelCategory.boxid = ZelViewResults.boxid            OR "
      "(ZelViewResultZelCategory.boxid IS NULL AND ZelViewResults.boxid IS NULL)            )    INNER JOIN "
      "ZelCategories ON         ZelViewResultZelCategory.ZelCategories_Id = ZelCategories.Id        AND "
      "(ZelViewResultZelCategory.boxid = ZelCategories.boxid             OR (ZelViewResultZelCategory.boxid "
      "IS NULL AND ZelCategories.boxid IS NULL)             ) WHERE (ZelCategories.ExternalId = :externalId) "
      "AND ZelViewResults.DataSourceKey = :dsk AND ";
// Returns a single row holding the number of category links of view result :id.
inline constexpr char categoryCount[]
    = "SELECT COUNT(*) FROM ZelViewResultZelCategory WHERE ZelViewResults_Id = :id AND ";
// The WHERE clause opens a parenthesis that the appended text has to close.
inline constexpr char categoryElementExternalIds[]
    = "SELECT     ZelElements.ExternalId FROM ZelElementZelCategory     INNER JOIN ZelElements ON         "
      "ZelElementZelCategory.ZelElements_Guid = ZelElements.Guid         AND (ZelElementZelCategory.boxid = "
      "ZelElements.boxid              OR (ZelElementZelCategory.boxid IS NULL AND ZelElements.boxid IS NULL) "
      "           )    INNER JOIN ZelCategories ON         ZelElementZelCategory.ZelCategories_Id = "
      "ZelCategories.Id         AND (ZelElementZelCategory.boxid = ZelCategories.boxid              OR "
      "(ZelElementZelCategory.boxid IS NULL AND ZelCategories.boxid IS NULL)             ) WHERE "
      "(ZelCategories.ExternalId = :externalId AND ";
// Selects the id it is given, so a row comes back only when that category matches the appended
// condition.
inline constexpr char categoryExists[] = "SELECT Id FROM ZelCategories WHERE Id = :id AND ";
inline constexpr char categoryIds[]
    = "SELECT      ZelCategories_Id FROM ZelElementZelCategory WHERE ZelElements_Guid = :guid AND ";
// Columns come in the order ZelRecordReader::element reads. The element must be linked to a view
// result of data source :dsk.
inline constexpr char elementByExternalId[]
    = "SELECT     ZelElements.Guid,     ZelElements.ExternalId,     ZelElements.Name,     "
      "ZelElements.LastModified FROM ZelViewResultZelElement     INNER JOIN ZelViewResults ON         "
      "ZelViewResultZelElement.ZelViewResults_Id = ZelViewResults.Id         AND "
      "(ZelViewResultZelElement.boxid = ZelViewResults.boxid              OR (ZelViewResultZelElement.boxid "
      "IS NULL AND ZelViewResults.boxid IS NULL)            )     INNER JOIN ZelElements ON         "
      "ZelViewResultZelElement.ZelElements_Guid = ZelElements.Guid         AND "
      "(ZelViewResultZelElement.boxid = ZelElements.boxid              OR (ZelViewResultZelElement.boxid IS "
      "NULL AND ZelElements.boxid IS NULL)            )WHERE ZelElements.ExternalId = :externalId AND "
      "ZelViewResults.DataSourceKey = :dsk AND ";
// Mirrors categoryElementExternalIds: it returns the category external ids of one element and
// leaves the same open parenthesis for the caller to close.
inline constexpr char elementCategoryExternalIds[]
    = "SELECT     ZelCategories.ExternalId FROM ZelElementZelCategory     INNER JOIN ZelElements ON         "
      "ZelElementZelCategory.ZelElements_Guid = ZelElements.Guid         AND (ZelElementZelCategory.boxid = "
      "ZelElements.boxid              OR (ZelElementZelCategory.boxid IS NULL AND ZelElements.boxid IS NULL) "
      "           )    INNER JOIN ZelCategories ON         ZelElementZelCategory.ZelCategories_Id = "
      "ZelCategories.Id         AND (ZelElementZelCategory.boxid = ZelCategories.boxid              OR "
      "(ZelElementZelCategory.boxid IS NULL AND ZelCategories.boxid IS NULL)             ) WHERE "
      "(ZelElements.ExternalId = :externalId AND ";
inline constexpr char elementCount[]
    = "SELECT COUNT(*) FROM ZelViewResultZelElement WHERE ZelViewResults_Id = :id AND ";
inline constexpr char elementExists[] = "SELECT Guid FROM ZelElements WHERE Guid = :guid AND ";
// Id, Name and Value, in the column order ZelRecordReader::elementValue reads.
inline constexpr char elementValues[]
    = "SELECT      Id, Name, Value FROM ZelElementValues WHERE ZelElementGuid = :guid AND ";
// Refers to ZelCategories, so it is valid only after elementsCategoryJoin has joined that table.
inline constexpr char elementsCategoryId[] = " AND ZelCategories.Id = :cid ";
// Joins categories through view results, so it must follow a text that has already joined
// ZelViewResults. Its last ON clause is left open at AND for the box condition.
inline constexpr char elementsCategoryJoin[]
    = "     INNER JOIN ZelViewResultZelCategory ON          ZelViewResultZelCategory.ZelViewResults_Id = "
      "ZelViewResults.Id          AND (ZelViewResultZelCategory.boxid = ZelViewResults.boxid               "
      "OR (ZelViewResultZelCategory.boxid IS NULL AND ZelViewResults.boxid IS NULL)              )     INNER "
      "JOIN ZelCategories ON          ZelViewResultZelCategory.ZelCategories_Id = ZelCategories.Id          "
      "AND ";
// This and elementsGuidIn both leave the parenthesis open for the caller's placeholder list and
// its closing parenthesis.
inline constexpr char elementsExternalIdIn[] = " AND ZelElements.ExternalId in (";
inline constexpr char elementsGuidIn[] = " AND ZelElements.Guid IN (";
// DISTINCT returns an element only once even when the joins yield it several times, as the
// category joins can. The ON clause of the ZelViewResults join ends at AND, so the next appended
// text completes it.
inline constexpr char elementsOfViewResult[]
    = "SELECT distinct      ZelElements.Guid, ZelElements.ExternalId, ZelElements.Name, "
      "ZelElements.LastModified FROM ZelElements      INNER JOIN ZelViewResultZelElement ON          "
      "ZelViewResultZelElement.ZelElements_Guid = ZelElements.Guid          AND "
      "(ZelViewResultZelElement.boxid = ZelElements.boxid              OR (ZelViewResultZelElement.boxid IS "
      "NULL AND ZelElements.boxid IS NULL)             )     INNER JOIN ZelViewResults ON          "
      "ZelViewResultZelElement.ZelViewResults_Id = ZelViewResults.Id          AND ";
// Restricts the elements to view result :id. It starts with WHERE, so it must come after every
// join.
inline constexpr char elementsWhere[] = " WHERE ZelViewResultZelElement.ZelViewResults_Id = :id AND ";
inline constexpr char mediaFileDirectory[]
    = "SELECT Directory FROM ZelMediaFiles WHERE ZelElementGuid = :guid AND ";
// Keeps only the smallest Directory among the rows, or no row when the element has no files.
inline constexpr char mediaFileDirectoryTail[] = " ORDER BY Directory ASC LIMIT 1;";
inline constexpr char mediaFileExists[] = "SELECT Id from ZelMediaFiles WHERE Id = :id AND ";
// Columns come in the order ZelRecordReader::mediaFile reads, indexes 0 to 9; mediaFilesByElement
// uses the same list.
inline constexpr char mediaFilesByCategory[]
    = "SELECT     Id, Name, Extension, Crc, SizeBytes, DownloadUrl, Directory, ZelCategoryId, "
      "ZelElementGuid, LastModified FROM ZelMediaFiles WHERE ZelCategoryId = :cid AND ";
inline constexpr char mediaFilesByElement[]
    = "SELECT     Id, Name, Extension, Crc, SizeBytes, DownloadUrl, Directory, ZelCategoryId, "
      "ZelElementGuid, LastModified FROM ZelMediaFiles WHERE ZelElementGuid = :guid AND ";
// Selects the value it is given, so any row means a view result with that spot instance id
// matches.
inline constexpr char spotInstanceIdExists[]
    = "SELECT SpotInstanceId FROM ZelViewResults WHERE SpotInstanceId = :id AND ";
// Seven columns without BoxId, so the caller supplies the box id. Rows with SpotInstanceId -1
// match as well.
inline constexpr char viewResultBySiid[]
    = "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName, "
      "PluginContainerShortName, LastModified FROM ZelViewResults WHERE (SpotInstanceId = :siid OR "
      "SpotInstanceId = -1) AND DataSourceKey = :dsk AND ";
inline constexpr char viewResultExists[] = "SELECT Id FROM ZelViewResults WHERE Id = :id AND ";
// Selects BoxId as the eighth column, index 7, which is ZelRecordReader::viewResultBoxIdColumn.
// viewResultsByDisplayName does the same; the other view-result texts do not select it.
inline constexpr char viewResultsByDataSourceKey[]
    = "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName, "
      "PluginContainerShortName, LastModified, BoxId FROM ZelViewResults WHERE DataSourceKey = :datasource "
      "AND ";
inline constexpr char viewResultsByDisplayName[]
    = "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName, "
      "PluginContainerShortName, LastModified, BoxId FROM ZelViewResults WHERE PluginInstanceDisplayName = "
      ":plugin AND ";
inline constexpr char viewResultsByPluginName[]
    = "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName, "
      "PluginContainerShortName, LastModified FROM ZelViewResults WHERE PluginContainerShortName = :plugin "
      "AND ";
inline constexpr char viewResultsBySiid[]
    = "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName, "
      "PluginContainerShortName, LastModified FROM ZelViewResults WHERE (SpotInstanceId = :siid OR "
      "SpotInstanceId = -1) AND ";

// The page cache of the store's connections, in KiB, taken as pages are read. The composite queries
// scan whole tables (view results and their links); at tens of thousands of rows these outgrow
// SQLite's default of 2 MB, and every call would read them from the file again.
inline constexpr char readCacheSetting[] = "PRAGMA cache_size = -32768;";

} // namespace ZelSql
