#include "zeltestdb.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>

// A fresh UUID as connection name keeps fixtures that live at the same time apart in Qt's global
// connection registry.
ZelTestDb::ZelTestDb()
    : m_connection(QUuid::createUuid().toString())
{
    // SQLite does not create missing directories, so db must exist before raw() opens db/zel.db in
    // it.
    QDir(m_root.path()).mkpath(QStringLiteral("db"));
    qputenv("VX_DATA_ROOT", m_root.path().toUtf8());
}

// The destructor body runs before m_root is destroyed, so the connection is closed before the
// temporary directory is removed.
ZelTestDb::~ZelTestDb() { closeRaw(); }

void ZelTestDb::closeRaw()
{
    // The check makes closeRaw() a no-op when it is called twice, or when no query ever ran.
    if (QSqlDatabase::contains(m_connection)) {
        // Passing false fetches the handle without opening a closed connection just to close it
        // again.
        QSqlDatabase::database(m_connection, false).close();
        // The handle from the line above is a temporary that is already gone, so no live handle
        // remains when the name is removed.
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// exec() stops at the first failing statement, so false can leave a half-built schema. The version
// table holds one row with the given number, every table's primary key starts with boxid, and the
// foreign keys name only Id or Guid.
bool ZelTestDb::createCurrentSchema(int version)
{
    return exec({
        "CREATE TABLE version (ver INTEGER)",
        QString("INSERT INTO version (ver) VALUES (%1)").arg(version),
        "CREATE TABLE ZelCategories (boxid TEXT NOT NULL, Id int, ParentCategoryId int NULL, ExternalId "
        "nvarchar(255)  NOT NULL, Name nvarchar(100)  NOT NULL, LastModified datetime  NOT NULL, PRIMARY KEY "
        "(boxid, Id))",
        "CREATE TABLE ZelElements (boxid TEXT NOT NULL, Guid uniqueidentifier, ExternalId nvarchar(255)  NOT "
        "NULL, Name nvarchar(100)  NOT NULL, LastModified datetime  NOT NULL, PRIMARY KEY (boxid, Guid))",
        "CREATE TABLE ZelElementValues (boxid TEXT NOT NULL, Id int IDENTITY(1,1), Name nvarchar(100)  NOT "
        "NULL, Value ntext  NOT NULL, ZelElementGuid uniqueidentifier  NOT NULL, PRIMARY KEY (boxid, Id), "
        "FOREIGN KEY (ZelElementGuid) REFERENCES ZelElements (Guid))",
        "CREATE TABLE ZelMediaFiles (boxid TEXT NOT NULL, Id int, Name nvarchar(255)  NOT NULL, Extension "
        "nvarchar(10)  NOT NULL, Crc int  NOT NULL, SizeBytes bigint  NOT NULL, DownloadUrl nvarchar(500)  "
        "NOT "
        "NULL, Directory nvarchar(500)  NOT NULL, ZelCategoryId int  NULL, ZelElementGuid uniqueidentifier  "
        "NULL, LastModified datetime  NOT NULL, IsDownloaded int NOT NULL, PRIMARY KEY (boxid, Id), FOREIGN "
        "KEY (ZelCategoryId) REFERENCES ZelCategories (Id), FOREIGN KEY (ZelElementGuid) REFERENCES "
        "ZelElements (Guid))",
        "CREATE TABLE ZelViewResults ([boxid] TEXT,[Id] int,[DataSourceKey] nvarchar(100)  NOT "
        "NULL,[SpotInstanceId] int  NOT NULL,[PluginInstanceDisplayName] nvarchar(100)  NOT "
        "NULL,[PluginContainerGuid] uniqueidentifier  NOT NULL,[PluginContainerShortName] nvarchar(20)  NOT "
        "NULL,[LastModified] datetime  NOT NULL,PRIMARY KEY([boxid], [Id]))",
        "CREATE TABLE ZelElementZelCategory (boxid TEXT NOT NULL, ZelCategories_Id int  NOT NULL, "
        "ZelElements_Guid uniqueidentifier  NOT NULL, PRIMARY KEY (boxid, ZelCategories_Id, "
        "ZelElements_Guid),"
        "FOREIGN KEY (ZelCategories_Id) REFERENCES ZelCategories (Id),FOREIGN KEY (ZelElements_Guid) "
        "REFERENCES ZelElements (Guid))",
        "CREATE TABLE ZelViewResultZelCategory (boxid TEXT NOT NULL, ZelCategories_Id int  NOT NULL, "
        "ZelViewResults_Id int  NOT NULL, PRIMARY KEY (boxid, ZelCategories_Id, ZelViewResults_Id),FOREIGN "
        "KEY (ZelCategories_Id) REFERENCES ZelCategories (Id),FOREIGN KEY (ZelViewResults_Id) REFERENCES "
        "ZelViewResults (Id))",
        "CREATE TABLE ZelViewResultZelElement (boxid TEXT NOT NULL, ZelElements_Guid uniqueidentifier  NOT "
        "NULL, ZelViewResults_Id int  NOT NULL, PRIMARY KEY (boxid, ZelElements_Guid, ZelViewResults_Id),"
        "FOREIGN KEY (ZelElements_Guid) REFERENCES ZelElements (Guid),FOREIGN KEY (ZelViewResults_Id) "
        "REFERENCES ZelViewResults (Id))",
        "CREATE INDEX [IX_FK_ZelCategoryZelMediaFile] ON [ZelMediaFiles] ([ZelCategoryId])",
        "CREATE INDEX [IX_FK_ZelElementZelElementValues] ON [ZelElementValues] ([ZelElementGuid])",
        "CREATE INDEX [IX_FK_ZelElementZelMediaFile] ON [ZelMediaFiles] ([ZelElementGuid])",
        "CREATE INDEX [IX_FK_ZelElementZelCategory_ZelElements] ON [ZelElementZelCategory] "
        "([ZelElements_Guid])",
        "CREATE INDEX [IX_FK_ZelViewResultZelCategory_ZelViewResults] ON [ZelViewResultZelCategory] "
        "([ZelViewResults_Id])",
        "CREATE INDEX [IX_FK_ZelViewResultZelElement_ZelViewResults] ON [ZelViewResultZelElement] "
        "([ZelViewResults_Id])",
    });
}

// Each table, in name order, gives its columns in declaration order, then its sorted foreign keys,
// then its indexes. For example, ZelCategories yields "ZelCategories column Id|int|0|2", because
// Id has no NOT NULL and is the second primary key column.
QStringList ZelTestDb::structure()
{
    QStringList lines;
    for (const QString &table : column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        for (const QString &c :
             column(QString("SELECT name, lower(type), \"notnull\", pk FROM pragma_table_info('%1')")
                        .arg(table)))
            lines.append(table + " column " + c);
        QStringList keys;
        for (const QString &key : column(
                 QString("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('%1')").arg(table)))
            keys.append(table + " foreign key " + key);
        keys.sort(); // SQLite lists them last declared first
        lines += keys;
        // Automatic indexes by what made them: their names follow the table's history.
        const QStringList indexes = column(
            QString(
                "SELECT CASE origin WHEN 'c' THEN name ELSE origin END, name FROM pragma_index_list('%1') "
                "ORDER BY 1")
                .arg(table));
        // Each entry is "label|real name". Sorting by label puts named indexes such as IX_FK_…
        // ahead of "pk" under binary order.
        for (const QString &index : indexes) {
            const QStringList columns
                = column(QString("SELECT name FROM pragma_index_info('%1') ORDER BY seqno")
                             .arg(index.section('|', 1)));
            // For example, ZelMediaFiles gives "ZelMediaFiles index pk (boxid, Id)".
            lines.append(table + " index " + index.section('|', 0, 0) + " (" + columns.join(", ") + ")");
        }
    }
    return lines;
}

QMap<QString, QByteArray> ZelTestDb::files() const
{
    QMap<QString, QByteArray> contents;
    const QDir dir(m_root.filePath(QStringLiteral("db")));
    // Hidden is included so dot-files are listed too, and QDir::Files leaves subdirectories out.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        // An unreadable file still gets an entry with a placeholder, so a comparison shows it
        // rather than losing it.
        contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return contents;
}

QString ZelTestDb::path() const { return m_root.filePath(QStringLiteral("db/zel.db")); }

// open()'s result is not looked at, so a failed open shows up as errors from the queries that
// follow.
QSqlDatabase ZelTestDb::raw()
{
    // QSqlDatabase::database() opens the registered connection again if closeRaw() closed it.
    if (QSqlDatabase::contains(m_connection))
        return QSqlDatabase::database(m_connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path());
    db.open();
    return db;
}

// One query object runs the statements in order, with no transaction, so the statements before a
// failure stay applied. The caller gets false and the failing statement with the driver's error in
// the log.
bool ZelTestDb::exec(const QStringList &statements)
{
    QSqlQuery query(raw());
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            qWarning("fixture statement failed: %s: %s", qPrintable(statement),
                     qPrintable(query.lastError().text()));
            return false;
        }
    }
    return true;
}

QVariant ZelTestDb::scalar(const QString &statement)
{
    QSqlQuery query(raw());
    // An error and an empty result both give an invalid QVariant.
    if (!query.exec(statement) || !query.next())
        return QVariant();
    return query.value(0);
}

// Each row becomes one string with fields joined by '|' and SQL NULL written as "NULL". For
// example, the values Id, int, 0 and 2 become "Id|int|0|2".
QStringList ZelTestDb::column(const QString &statement)
{
    QSqlQuery query(raw());
    QStringList values;
    if (!query.exec(statement))
        return { QStringLiteral("<error: ") + query.lastError().text() + QLatin1Char('>') };
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields.append(query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        values.append(fields.join(QLatin1Char('|')));
    }
    return values;
}

// Keeps the recorder's order, and the type and category must both match exactly.
QStringList zelMessages(const MessageRecorder &recorder, QtMsgType type, const QString &category)
{
    QStringList texts;
    for (const MessageRecorder::Message &message : recorder.messages())
        if (message.type == type && message.category == category)
            texts.append(message.text);
    return texts;
}
