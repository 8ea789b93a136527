/*
 * Keeps the schema of the zel store. createTables runs a fixed list of CREATE statements, and the
 * constructor registers two upgrade steps in the base's upgradeSteps. Step 3 rewrites the content
 * tables through the base's box-id rewrite, gives every view result the default box, rebuilds
 * ZelViewResults with a (boxid, Id) key, rewrites the link tables, drops Versions and recreates
 * the indexes. Step 4 deletes every row whose boxid is null. afterOpen runs the read-cache setting
 * on the connection, and readConnection hands the thread's connection to the queries.
 */
#include "config/zel/zelhandler.h"
#include "config/zel/zelsql_p.h"

#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcZelHandler, "zelhandler")

namespace {

// createTables runs these in this order, so each table comes after the tables its foreign keys
// reference, and the indexes come last. ZelViewResults is the only table here with a boxid column,
// and it is keyed by Id alone.
const char *const createStatements[] = {
    "CREATE TABLE if not exists [Versions] ([Number] int PRIMARY KEY );",
    "CREATE TABLE if not exists [ZelCategories] ([Id] int,[ParentCategoryId] int NULL,[ExternalId] "
    "nvarchar(255)  NOT NULL,[Name] nvarchar(100)  NOT NULL,[LastModified] datetime  NOT NULL,PRIMARY "
    "KEY([Id]));",
    "CREATE TABLE if not exists [ZelElements] ([Guid] uniqueidentifier,[ExternalId] nvarchar(255)  NOT "
    "NULL,[Name] nvarchar(100)  NOT NULL,[LastModified] datetime  NOT NULL,PRIMARY KEY ([Guid]));",
    "CREATE TABLE if not exists [ZelElementValues] ([Id] int IDENTITY(1,1),[Name] nvarchar(100)  NOT "
    "NULL,[Value] ntext  NOT NULL,[ZelElementGuid] uniqueidentifier  NOT NULL,PRIMARY KEY ([Id]),FOREIGN "
    "KEY ([ZelElementGuid])REFERENCES [ZelElements]    ([Guid]));",
    "CREATE TABLE if not exists [ZelMediaFiles] ([Id] int,[Name] nvarchar(255)  NOT NULL,[Extension] "
    "nvarchar(10)  NOT NULL,[Crc] int  NOT NULL,[SizeBytes] bigint  NOT NULL,[DownloadUrl] nvarchar(500)  "
    "NOT NULL,[Directory] nvarchar(500)  NOT NULL,[ZelCategoryId] int  NULL,[ZelElementGuid] "
    "uniqueidentifier  NULL,[LastModified] datetime  NOT NULL,[IsDownloaded] int NOT NULL,PRIMARY KEY "
    "([Id]),FOREIGN KEY ([ZelCategoryId])REFERENCES [ZelCategories]    ([Id]),FOREIGN KEY "
    "([ZelElementGuid])REFERENCES [ZelElements]    ([Guid]));",
    "CREATE TABLE if not exists [ZelViewResults] ([boxid] TEXT,[Id] int,[DataSourceKey] nvarchar(100)  NOT "
    "NULL,[SpotInstanceId] int  NOT NULL,[PluginInstanceDisplayName] nvarchar(100)  NOT "
    "NULL,[PluginContainerGuid] uniqueidentifier  NOT NULL,[PluginContainerShortName] nvarchar(20)  NOT "
    "NULL,[LastModified] datetime  NOT NULL,PRIMARY KEY([Id]));",
    "CREATE TABLE if not exists [ZelElementZelCategory] ([ZelCategories_Id] int  NOT "
    "NULL,[ZelElements_Guid] uniqueidentifier  NOT NULL,PRIMARY KEY([ZelCategories_Id] , "
    "[ZelElements_Guid]),FOREIGN KEY ([ZelCategories_Id])REFERENCES [ZelCategories]    ([Id]),FOREIGN KEY "
    "([ZelElements_Guid])REFERENCES [ZelElements]    ([Guid]));",
    "CREATE TABLE if not exists [ZelViewResultZelCategory] ([ZelCategories_Id] int  NOT "
    "NULL,[ZelViewResults_Id] int  NOT NULL,PRIMARY KEY([ZelCategories_Id] , [ZelViewResults_Id]),FOREIGN "
    "KEY ([ZelCategories_Id])REFERENCES [ZelCategories]    ([Id]),FOREIGN KEY "
    "([ZelViewResults_Id])REFERENCES "
    "[ZelViewResults]    ([Id]));",
    "CREATE TABLE if not exists [ZelViewResultZelElement] ([ZelElements_Guid] uniqueidentifier  NOT "
    "NULL,[ZelViewResults_Id] int  NOT NULL,PRIMARY KEY ([ZelElements_Guid], [ZelViewResults_Id]),FOREIGN "
    "KEY ([ZelElements_Guid])REFERENCES [ZelElements]    ([Guid]),FOREIGN KEY "
    "([ZelViewResults_Id])REFERENCES "
    "[ZelViewResults]    ([Id]));",
    "CREATE INDEX if not exists [IX_FK_ZelCategoryZelMediaFile]ON [ZelMediaFiles]    ([ZelCategoryId]);",
    "CREATE INDEX if not exists [IX_FK_ZelElementZelElementValues]ON [ZelElementValues]    "
    "([ZelElementGuid]);",
    "CREATE INDEX if not exists [IX_FK_ZelElementZelMediaFile]ON [ZelMediaFiles]    ([ZelElementGuid]);",
    "CREATE INDEX if not exists [IX_FK_ZelElementZelCategory_ZelElements]ON [ZelElementZelCategory]    "
    "([ZelElements_Guid]);",
    "CREATE INDEX if not exists [IX_FK_ZelViewResultZelCategory_ZelViewResults]ON "
    "[ZelViewResultZelCategory]    ([ZelViewResults_Id]);",
    "CREATE INDEX if not exists [IX_FK_ZelViewResultZelElement_ZelViewResults]ON [ZelViewResultZelElement]   "
    " "
    "([ZelViewResults_Id]);",
};

// One table for the base's box-id rewrite. columns and types are parallel lists, the nth type
// belonging to the nth column. primaryKey is the key's column list as SQL text.
struct TableRewrite
{
    const char *table;
    QStringList columns;
    QStringList types;
    const char *primaryKey;
    const char *constraints; // nullptr: none
};

// The content tables, with categories and elements listed before the values and media files that
// reference them.
QList<TableRewrite> contentTableRewrites()
{
    return {
        { "ZelCategories",
          { "Id", "ParentCategoryId", "ExternalId", "Name", "LastModified" },
          { "int", "int NULL", "nvarchar(255)  NOT NULL", "nvarchar(100)  NOT NULL", "datetime  NOT NULL" },
          "Id",
          nullptr },
        { "ZelElements",
          { "Guid", "ExternalId", "Name", "LastModified" },
          { "uniqueidentifier", "nvarchar(255)  NOT NULL", "nvarchar(100)  NOT NULL", "datetime  NOT NULL" },
          "Guid",
          nullptr },
        { "ZelElementValues",
          { "Id", "Name", "Value", "ZelElementGuid" },
          { "int IDENTITY(1,1)", "nvarchar(100)  NOT NULL", "ntext  NOT NULL", "uniqueidentifier  NOT NULL" },
          "Id",
          "FOREIGN KEY (ZelElementGuid) REFERENCES ZelElements (Guid)" },
        { "ZelMediaFiles",
          { "Id", "Name", "Extension", "Crc", "SizeBytes", "DownloadUrl", "Directory", "ZelCategoryId",
            "ZelElementGuid", "LastModified", "IsDownloaded" },
          { "int", "nvarchar(255)  NOT NULL", "nvarchar(10)  NOT NULL", "int  NOT NULL", "bigint  NOT NULL",
            "nvarchar(500)  NOT NULL", "nvarchar(500)  NOT NULL", "int  NULL", "uniqueidentifier  NULL",
            "datetime  NOT NULL", "int NOT NULL" },
          "Id",
          "FOREIGN KEY (ZelCategoryId) REFERENCES ZelCategories (Id), FOREIGN KEY (ZelElementGuid) "
          "REFERENCES "
          "ZelElements (Guid)" },
    };
}

// The link tables, which reference both the content tables and ZelViewResults. upgradeToVersion3
// rewrites them only after ZelViewResults has been rebuilt.
QList<TableRewrite> linkTableRewrites()
{
    return {
        { "ZelElementZelCategory",
          { "ZelCategories_Id", "ZelElements_Guid" },
          { "int  NOT NULL", "uniqueidentifier  NOT NULL" },
          "ZelCategories_Id, ZelElements_Guid",
          "FOREIGN KEY (ZelCategories_Id) REFERENCES ZelCategories (Id),FOREIGN KEY (ZelElements_Guid) "
          "REFERENCES ZelElements (Guid)" },
        { "ZelViewResultZelCategory",
          { "ZelCategories_Id", "ZelViewResults_Id" },
          { "int  NOT NULL", "int  NOT NULL" },
          "ZelCategories_Id, ZelViewResults_Id",
          "FOREIGN KEY (ZelCategories_Id) REFERENCES ZelCategories (Id),FOREIGN KEY (ZelViewResults_Id) "
          "REFERENCES ZelViewResults (Id)" },
        { "ZelViewResultZelElement",
          { "ZelElements_Guid", "ZelViewResults_Id" },
          { "uniqueidentifier  NOT NULL", "int  NOT NULL" },
          "ZelElements_Guid, ZelViewResults_Id",
          "FOREIGN KEY (ZelElements_Guid) REFERENCES ZelElements (Guid),FOREIGN KEY (ZelViewResults_Id) "
          "REFERENCES ZelViewResults (Id)" },
    };
}

// Replaces ZelViewResults with a copy keyed by (boxid, Id), so two boxes may hold the same Id. The
// steps are: create the copy, copy every row across, drop the old table, then rename the copy into
// its place.
const char *const viewResultRebuildStatements[] = {
    "CREATE TABLE if not exists [ZelViewResults_copy] ([boxid] TEXT,[Id] int,[DataSourceKey] nvarchar(100)  "
    "NOT NULL,[SpotInstanceId] int  NOT NULL,[PluginInstanceDisplayName] nvarchar(100)  NOT "
    "NULL,[PluginContainerGuid] uniqueidentifier  NOT NULL,[PluginContainerShortName] nvarchar(20)  NOT "
    "NULL,[LastModified] datetime  NOT NULL,PRIMARY KEY([boxid], [Id]));",
    "INSERT INTO ZelViewResults_copy (boxid, Id, DataSourceKey, SpotInstanceId, PluginInstanceDisplayName, "
    "PluginContainerGuid, PluginContainerShortName, LastModified) SELECT boxid, Id, DataSourceKey, "
    "SpotInstanceId, PluginInstanceDisplayName, PluginContainerGuid, PluginContainerShortName, LastModified "
    "FROM ZelViewResults;",
    "DROP TABLE ZelViewResults;",
    "ALTER TABLE ZelViewResults_copy RENAME TO ZelViewResults",
};

// Old databases of version 1 or 2 may lack the table; dropping it blindly would
// make them impossible to upgrade.
const char *const dropVersionsStatement = "DROP TABLE IF EXISTS Versions;";

// Dropping a table dropped its indexes.
const char *const indexStatements[] = {
    "CREATE INDEX if not exists [IX_FK_ZelCategoryZelMediaFile] ON [ZelMediaFiles] ([ZelCategoryId]);",
    "CREATE INDEX if not exists [IX_FK_ZelElementZelElementValues] ON [ZelElementValues] ([ZelElementGuid]);",
    "CREATE INDEX if not exists [IX_FK_ZelElementZelMediaFile] ON [ZelMediaFiles] ([ZelElementGuid]);",
    "CREATE INDEX if not exists [IX_FK_ZelElementZelCategory_ZelElements] ON [ZelElementZelCategory] "
    "([ZelElements_Guid]);",
    "CREATE INDEX if not exists [IX_FK_ZelViewResultZelCategory_ZelViewResults] ON "
    "[ZelViewResultZelCategory] "
    "([ZelViewResults_Id]);",
    "CREATE INDEX if not exists [IX_FK_ZelViewResultZelElement_ZelViewResults] ON [ZelViewResultZelElement] "
    "([ZelViewResults_Id]);",
};

// Each statement names a boxid column in its table, so the list runs on the tables as step 3
// leaves them. The first failure stops the list.
const char *const cleanUpStatements[] = {
    "DELETE FROM ZelCategories WHERE boxid IS NULL;",
    "DELETE FROM ZelElements WHERE boxid IS NULL;",
    "DELETE FROM ZelElementValues WHERE boxid IS NULL;",
    "DELETE FROM ZelMediaFiles WHERE boxid IS NULL;",
    "DELETE FROM ZelViewResults WHERE boxid IS NULL;",
    "DELETE FROM ZelElementZelCategory WHERE boxid IS NULL;",
    "DELETE FROM ZelViewResultZelCategory WHERE boxid IS NULL;",
    "DELETE FROM ZelViewResultZelElement WHERE boxid IS NULL;",
};

// Stops at the first table the base fails to rewrite, and the tables before it stay rewritten. A
// null constraints pointer becomes a null QString.
bool rewriteTables(QSqlDatabase &db, const QList<TableRewrite> &rewrites)
{
    for (const TableRewrite &r : rewrites) {
        const QString constraints = r.constraints ? QString::fromLatin1(r.constraints) : QString();
        if (!VxSqlDatabase::rewriteTableWithBoxId(db, QString::fromLatin1(r.table), r.columns, r.types,
                                                  QString::fromLatin1(r.primaryKey), constraints))
            return false;
    }
    return true;
}

// Logs the failing statement with the driver's error text and reports false.
bool execLogged(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qCCritical(lcZelHandler, "Query %s failed: %s", qUtf8Printable(statement),
               qUtf8Printable(query.lastError().text()));
    return false;
}

// N is deduced from the array, so each fixed statement list can be passed as it stands. The
// statements run in order, and the first failure stops the list.
template<std::size_t N> bool execAllLogged(QSqlQuery &query, const char *const (&statements)[N])
{
    for (const char *statement : statements)
        if (!execLogged(query, QString::fromLatin1(statement)))
            return false;
    return true;
}

// Binds the default box into a prepared UPDATE that has no WHERE clause. Every existing view
// result therefore gets that box before the rebuild copies boxid into the new key, and the version
// 4 clean-up finds none of them without a box.
bool resetViewResultBoxIds(QSqlQuery &query)
{
    const QString statement = QStringLiteral("UPDATE ZelViewResults SET BoxId = :boxid");
    query.prepare(statement);
    query.bindValue(QStringLiteral(":boxid"), VxSqlDatabase::defaultBoxId());
    if (query.exec())
        return true;
    qCCritical(lcZelHandler, "Query %s failed: %s", qUtf8Printable(statement),
               qUtf8Printable(query.lastError().text()));
    return false;
}

} // namespace

// Each step is keyed by the version it leads to. Both lambdas capture this, so the steps run on
// this handler.
ZelHandler::ZelHandler(QObject *parent)
    : QObject(parent)
    , VxSqlDatabase()
{
    upgradeSteps.insert(3, [this] { return upgradeToVersion3(); });
    upgradeSteps.insert(4, [this] { return upgradeToVersion4(); });
}

ZelHandler::~ZelHandler() = default;

QString ZelHandler::name() const { return QStringLiteral("zel"); }

QString ZelHandler::fileBaseName() const { return QStringLiteral("zel"); }

// Matches the highest upgrade step the constructor registers.
int ZelHandler::targetVersion() { return 4; }

// Stops at the first failing statement and reports false, without logging anything.
bool ZelHandler::createTables()
{
    QSqlQuery query(database());
    for (const char *statement : createStatements)
        if (!query.exec(QString::fromLatin1(statement)))
            return false;
    return true;
}

// Runs content tables, then view-result boxes and rebuild, then link tables, then the Versions
// drop and the indexes. Any failure returns false at once.
bool ZelHandler::upgradeToVersion3()
{
    QSqlDatabase db = database();
    if (!rewriteTables(db, contentTableRewrites()))
        return false;
    QSqlQuery query(db);
    if (!resetViewResultBoxIds(query) || !execAllLogged(query, viewResultRebuildStatements))
        return false;
    if (!rewriteTables(db, linkTableRewrites()))
        return false;
    return execLogged(query, QString::fromLatin1(dropVersionsStatement))
        && execAllLogged(query, indexStatements);
}

// Step 4 only deletes: any row whose boxid is still null is removed from every zel table.
bool ZelHandler::upgradeToVersion4()
{
    QSqlDatabase db = database();
    return deleteRowsWithoutBoxId(db);
}

// Logs the failing statement and the driver's error, then returns false. The deletes before it
// have already run.
bool ZelHandler::deleteRowsWithoutBoxId(QSqlDatabase &db)
{
    QSqlQuery query(db);
    for (const char *statement : cleanUpStatements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            qCCritical(lcZelHandler,
                       "DB clean up operation to update db version failed. query: %s message: %s", statement,
                       qUtf8Printable(query.lastError().text()));
            return false;
        }
    }
    return true;
}

// A failure here is only warned about; the opening itself does not fail.
void ZelHandler::afterOpen()
{
    QSqlQuery query(connection());
    if (!query.exec(QLatin1String(ZelSql::readCacheSetting)))
        qCWarning(lcZelHandler, "%s failed: %s", ZelSql::readCacheSetting,
                  qUtf8Printable(query.lastError().text()));
}

QSqlDatabase ZelHandler::readConnection() const
{
    // The const accessor: registers the thread's connection without opening it.
    return database();
}

#include "moc_zelhandler.cpp"
