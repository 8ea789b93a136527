/*
 * Checks the SQLite schema that ZelHandler sets up when it opens. A new database gets version 4,
 * with boxid leading every primary key. A hand-built version 1 database and a version 3 one are
 * brought up to that schema, and an upgrade that fails partway leaves the file as it was and the
 * handler closed. Each test makes a ZelTestDb, lets a ZelHandler open through reopen, then reads
 * the result back through the test database's scalar, column and structure helpers. The last test
 * checks the page cache size given to every connection, including one opened from another thread.
 */
#include "config/zel/zelhandler.h"
#include "zeltestdb.h"

#include <QSqlQuery>
#include <QThread>
#include <QtTest>

namespace {

// A hand-built database as the first released schema left it.
QStringList version1Schema(bool withVersions, bool completeViewResults)
{
    // Only ZelViewResults has a boxid column here, and it is nullable and outside the primary key.
    // With complete view results, the inserts give row counts 2, 1, 2, 1, 2, 1, 1, 1 in
    // contentTables order, with view result boxids 'X' and NULL.
    QStringList schema {
        "CREATE TABLE version (ver INTEGER)",
        "INSERT INTO version (ver) VALUES (1)",
        "CREATE TABLE ZelCategories (Id int, ParentCategoryId int NULL, ExternalId nvarchar(255) NOT NULL, "
        "Name nvarchar(100) NOT NULL, LastModified datetime NOT NULL, PRIMARY KEY(Id))",
        "CREATE TABLE ZelElements (Guid uniqueidentifier, ExternalId nvarchar(255) NOT NULL, Name "
        "nvarchar(100) "
        "NOT NULL, LastModified datetime NOT NULL, PRIMARY KEY (Guid))",
        "CREATE TABLE ZelElementValues (Id int IDENTITY(1,1), Name nvarchar(100) NOT NULL, Value ntext NOT "
        "NULL, "
        "ZelElementGuid uniqueidentifier NOT NULL, PRIMARY KEY (Id))",
        "CREATE TABLE ZelMediaFiles (Id int, Name nvarchar(255) NOT NULL, Extension nvarchar(10) NOT NULL, "
        "Crc "
        "int NOT NULL, SizeBytes bigint NOT NULL, DownloadUrl nvarchar(500) NOT NULL, Directory "
        "nvarchar(500) "
        "NOT NULL, ZelCategoryId int NULL, ZelElementGuid uniqueidentifier NULL, LastModified datetime NOT "
        "NULL, IsDownloaded int NOT NULL, PRIMARY KEY (Id))",
        "CREATE TABLE ZelElementZelCategory (ZelCategories_Id int NOT NULL, ZelElements_Guid "
        "uniqueidentifier "
        "NOT NULL, PRIMARY KEY(ZelCategories_Id, ZelElements_Guid))",
        "CREATE TABLE ZelViewResultZelCategory (ZelCategories_Id int NOT NULL, ZelViewResults_Id int NOT "
        "NULL, "
        "PRIMARY KEY(ZelCategories_Id, ZelViewResults_Id))",
        "CREATE TABLE ZelViewResultZelElement (ZelElements_Guid uniqueidentifier NOT NULL, ZelViewResults_Id "
        "int NOT NULL, PRIMARY KEY (ZelElements_Guid, ZelViewResults_Id))",
        "INSERT INTO ZelCategories VALUES (1, NULL, 'c1', 'Cat 1', '2024-01-01T00:00:00'), (2, 1, 'c2', 'Cat "
        "2', "
        "'2024-01-01T00:00:00')",
        "INSERT INTO ZelElements VALUES ('g1', 'e1', 'El 1', '2024-01-01T00:00:00')",
        "INSERT INTO ZelElementValues VALUES (1, 'a', 'va', 'g1'), (2, 'b', 'vb', 'g1')",
        "INSERT INTO ZelMediaFiles VALUES (1, 'f', 'png', 1, 2, 'u', 'd', 1, NULL, '2024-01-01T00:00:00', 1)",
        "INSERT INTO ZelElementZelCategory VALUES (1, 'g1')",
        "INSERT INTO ZelViewResultZelCategory VALUES (1, 1)",
        "INSERT INTO ZelViewResultZelElement VALUES ('g1', 1)",
    };
    // The optional Versions table lets the upgrade be tried with and without it; the upgraded
    // database must not keep it.
    if (withVersions)
        schema << "CREATE TABLE Versions (Number int PRIMARY KEY)"
               << "INSERT INTO Versions VALUES (1)";
    // Without complete view results, the table lacks columns that the upgrade copies, which is how
    // the failed-upgrade test makes the upgrade stop; the table then holds the single row 'X', 1.
    if (completeViewResults)
        schema << "CREATE TABLE ZelViewResults (boxid TEXT, Id int, DataSourceKey nvarchar(100) NOT NULL, "
                  "SpotInstanceId int NOT NULL, PluginInstanceDisplayName nvarchar(100) NOT NULL, "
                  "PluginContainerGuid uniqueidentifier NOT NULL, PluginContainerShortName nvarchar(20) NOT "
                  "NULL, LastModified datetime NOT NULL, PRIMARY KEY(Id))"
               << "INSERT INTO ZelViewResults VALUES ('X', 1, 'ds', 5, 'disp', 'pcg', 'sn', "
                  "'2024-01-01T00:00:00'), (NULL, 2, 'ds', 6, 'disp', 'pcg', 'sn', '2024-01-01T00:00:00')";
    else
        schema << "CREATE TABLE ZelViewResults (boxid TEXT, Id int, DataSourceKey nvarchar(100) NOT NULL, "
                  "PRIMARY KEY(Id))"
               << "INSERT INTO ZelViewResults VALUES ('X', 1, 'ds')";
    return schema;
}

// The eight tables holding Zel content, in the order that the row counts in upgradeFromVersion1
// follow.
const QStringList contentTables {
    "ZelCategories",  "ZelElements",           "ZelElementValues",         "ZelMediaFiles",
    "ZelViewResults", "ZelElementZelCategory", "ZelViewResultZelCategory", "ZelViewResultZelElement"
};

// Listed in byte order, which is the order that the ORDER BY name queries return, so the lists
// compare equal without sorting.
const QStringList indexes { "IX_FK_ZelCategoryZelMediaFile",
                            "IX_FK_ZelElementZelCategory_ZelElements",
                            "IX_FK_ZelElementZelElementValues",
                            "IX_FK_ZelElementZelMediaFile",
                            "IX_FK_ZelViewResultZelCategory_ZelViewResults",
                            "IX_FK_ZelViewResultZelElement_ZelViewResults" };

// Drops any connection and opens again, so the create or upgrade work done on open sees whatever
// the test has just put in the database.
void reopen(ZelHandler &handler)
{
    handler.removeConnection();
    handler.open();
}

// The page cache size that the store's connection was given, as SQLite reports it.
int cacheSizeOf(ZelHandler &handler)
{
    QSqlQuery query(handler.connection());
    return query.exec("PRAGMA cache_size") && query.next() ? query.value(0).toInt() : 0;
}

QStringList tableNames(ZelTestDb &db)
{
    return db.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
}

} // namespace

class tst_ZelSchema : public QObject
{
    Q_OBJECT
private slots:
    void newDatabaseHasCurrentSchema_data();
    void newDatabaseHasCurrentSchema();
    void newDatabaseHasIndexesAndNoVersions();
    void upgradeFromVersion1_data();
    void upgradeFromVersion1();
    void upgradeFromVersion3DropsRowsOfNoBox();
    void failedUpgradeLeavesDatabaseUntouched();
    void keysAndIndexes_data();
    void keysAndIndexes();
    void testSchemaMatchesNewDatabase();
    void everyConnectionGetsTheReadCache_data();
    void everyConnectionGetsTheReadCache();
};

void tst_ZelSchema::newDatabaseHasCurrentSchema_data()
{
    // name type notnull pk, as SQLite reads the declarations back
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    // pk gives each column's position in the primary key, so boxid at 1 shows it leading every
    // key; only ZelViewResults.boxid has notnull 0, so view results may have no box.
    QTest::newRow("ZelCategories") << "ZelCategories" << QStringList { "boxid TEXT 1 1",
                                                                       "Id int 0 2",
                                                                       "ParentCategoryId int 0 0",
                                                                       "ExternalId nvarchar(255) 1 0",
                                                                       "Name nvarchar(100) 1 0",
                                                                       "LastModified datetime 1 0" };
    QTest::newRow("ZelElements") << "ZelElements"
                                 << QStringList { "boxid TEXT 1 1", "Guid uniqueidentifier 0 2",
                                                  "ExternalId nvarchar(255) 1 0", "Name nvarchar(100) 1 0",
                                                  "LastModified datetime 1 0" };
    // SQLite keeps IDENTITY(1,1) as part of the declared type text, so the expected type carries
    // it too.
    QTest::newRow("ZelElementValues")
        << "ZelElementValues"
        << QStringList { "boxid TEXT 1 1", "Id int IDENTITY(1,1) 0 2", "Name nvarchar(100) 1 0",
                         "Value ntext 1 0", "ZelElementGuid uniqueidentifier 1 0" };
    QTest::newRow("ZelMediaFiles") << "ZelMediaFiles"
                                   << QStringList { "boxid TEXT 1 1",
                                                    "Id int 0 2",
                                                    "Name nvarchar(255) 1 0",
                                                    "Extension nvarchar(10) 1 0",
                                                    "Crc int 1 0",
                                                    "SizeBytes bigint 1 0",
                                                    "DownloadUrl nvarchar(500) 1 0",
                                                    "Directory nvarchar(500) 1 0",
                                                    "ZelCategoryId int 0 0",
                                                    "ZelElementGuid uniqueidentifier 0 0",
                                                    "LastModified datetime 1 0",
                                                    "IsDownloaded int 1 0" };
    QTest::newRow("ZelViewResults") << "ZelViewResults"
                                    << QStringList { "boxid TEXT 0 1",
                                                     "Id int 0 2",
                                                     "DataSourceKey nvarchar(100) 1 0",
                                                     "SpotInstanceId int 1 0",
                                                     "PluginInstanceDisplayName nvarchar(100) 1 0",
                                                     "PluginContainerGuid uniqueidentifier 1 0",
                                                     "PluginContainerShortName nvarchar(20) 1 0",
                                                     "LastModified datetime 1 0" };
    QTest::newRow("ZelElementZelCategory") << "ZelElementZelCategory"
                                           << QStringList { "boxid TEXT 1 1", "ZelCategories_Id int 1 2",
                                                            "ZelElements_Guid uniqueidentifier 1 3" };
    QTest::newRow("ZelViewResultZelCategory")
        << "ZelViewResultZelCategory"
        << QStringList { "boxid TEXT 1 1", "ZelCategories_Id int 1 2", "ZelViewResults_Id int 1 3" };
    QTest::newRow("ZelViewResultZelElement")
        << "ZelViewResultZelElement"
        << QStringList { "boxid TEXT 1 1", "ZelElements_Guid uniqueidentifier 1 2",
                         "ZelViewResults_Id int 1 3" };
}

void tst_ZelSchema::newDatabaseHasCurrentSchema()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    ZelTestDb db;
    ZelHandler handler;
    reopen(handler);
    QVERIFY(handler.isOpen());
    // A new database is stamped with version 4.
    QCOMPARE(db.scalar("SELECT ver FROM version").toInt(), 4);
    QStringList actual;
    // Each row's fields come back joined by '|', which are turned into spaces to match the
    // expected strings.
    for (const QString &row :
         db.column(QString("SELECT name, type, \"notnull\", pk FROM pragma_table_info('%1')").arg(table)))
        actual.append(QString(row).replace('|', ' ').toLower());
    for (QString &column : columns)
        column = column.toLower(); // SQLite reads some declared types back in upper case
    QCOMPARE(actual, columns);
}

void tst_ZelSchema::newDatabaseHasIndexesAndNoVersions()
{
    ZelTestDb db;
    ZelHandler handler;
    reopen(handler);
    // The database must hold exactly the content tables plus version, with no Versions table.
    QStringList expected = contentTables;
    expected << "version";
    expected.sort();
    QCOMPARE(tableNames(db), expected);
    // LIKE treats the underscore as a wildcard and ignores case; the pattern still keeps out
    // SQLite's automatic indexes, whose names start with sqlite_.
    QCOMPARE(
        db.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX_%' ORDER BY name"),
        indexes);
    // The element media file index must sit on ZelMediaFiles, the table whose ZelElementGuid
    // column it covers.
    QCOMPARE(db.column("SELECT tbl_name FROM sqlite_master WHERE name = 'IX_FK_ZelElementZelMediaFile'"),
             QStringList { "ZelMediaFiles" });
}

void tst_ZelSchema::upgradeFromVersion1_data()
{
    QTest::addColumn<bool>("withVersions");
    QTest::newRow("with Versions table") << true;
    QTest::newRow("without Versions table") << false;
}

void tst_ZelSchema::upgradeFromVersion1()
{
    QFETCH(bool, withVersions);
    ZelTestDb db;
    // Complete view results let the upgrade succeed here.
    QVERIFY(db.exec(version1Schema(withVersions, true)));
    ZelHandler handler;
    reopen(handler);
    QVERIFY(handler.isOpen());
    QCOMPARE(db.scalar("SELECT ver FROM version").toInt(), 4);
    QVERIFY(!tableNames(db).contains("Versions"));
    // Matches the version 1 inserts: two categories, one element, two element values, one media
    // file, two view results and one row in each link table.
    const QList<int> rowCounts { 2, 1, 2, 1, 2, 1, 1, 1 };
    for (int i = 0; i < contentTables.size(); ++i) {
        const QString table = contentTables.at(i);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM " + table).toInt(), rowCounts.at(i));
        // Every carried-over row, view results included, belongs to the default box.
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM " + table + " WHERE boxid = ''").toInt(), rowCounts.at(i));
        // After the upgrade, boxid must be the first key column of every content table.
        QCOMPARE(
            db.scalar(QString("SELECT name FROM pragma_table_info('%1') WHERE pk = 1").arg(table)).toString(),
            QString("boxid"));
    }
    QCOMPARE(
        db.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX_%' ORDER BY name"),
        indexes);
    // Element values keep their ids, names and values through the upgrade.
    QCOMPARE(db.column("SELECT Name, Value FROM ZelElementValues ORDER BY Id"),
             (QStringList { "a|va", "b|vb" }));
    // Category 2 is found under the empty box id, the box that carried-over rows receive.
    QVERIFY(handler.categoryExists("", 2));
}

void tst_ZelSchema::upgradeFromVersion3DropsRowsOfNoBox()
{
    ZelTestDb db;
    // The first open creates version 4; setting the version back to 3 makes the next reopen treat
    // the database as version 3.
    ZelHandler handler;
    reopen(handler);
    // Each content table gets one row in box '' and one in box 'A'; ZelViewResults also gets two
    // rows with a NULL box, one of them sharing Id 1 with the others.
    QVERIFY(db.exec({
        "UPDATE version SET ver = 3",
        "INSERT INTO ZelViewResults VALUES (NULL, 1, 'ds', 5, 'd', 'p', 's', '2024-01-01'), "
        "('', 1, 'ds', 5, 'd', 'p', 's', '2024-01-01'), ('A', 1, 'ds', 5, 'd', 'p', 's', "
        "'2024-01-01'), (NULL, 2, 'ds', 5, 'd', 'p', 's', '2024-01-01')",
        "INSERT INTO ZelCategories VALUES ('', 1, NULL, 'c', 'n', '2024-01-01'), ('A', 1, NULL, 'c', 'n', "
        "'2024-01-01')",
        "INSERT INTO ZelElements VALUES ('', 'g', 'e', 'n', '2024-01-01'), ('A', 'g', 'e', 'n', "
        "'2024-01-01')",
        "INSERT INTO ZelElementValues VALUES ('', 1, 'a', 'v', 'g'), ('A', 1, 'a', 'v', 'g')",
        "INSERT INTO ZelMediaFiles VALUES ('', 1, 'f', 'png', 1, 2, 'u', 'd', 1, 'g', '2024-01-01', 1), "
        "('A', 1, 'f', 'png', 1, 2, 'u', 'd', 1, 'g', '2024-01-01', 1)",
        "INSERT INTO ZelElementZelCategory VALUES ('', 1, 'g'), ('A', 1, 'g')",
        "INSERT INTO ZelViewResultZelCategory VALUES ('', 1, 1), ('A', 1, 1)",
        "INSERT INTO ZelViewResultZelElement VALUES ('', 'g', 1), ('A', 'g', 1)",
    }));
    reopen(handler);
    QCOMPARE(db.scalar("SELECT ver FROM version").toInt(), 4);
    // Only the view results without a box go; every other row stays.
    for (const QString &table : contentTables)
        QCOMPARE(db.column("SELECT boxid FROM " + table + " ORDER BY boxid"), (QStringList { "", "A" }));
    // Both NULL-box view results, Ids 1 and 2, are gone, while the Id 1 rows in boxes '' and 'A'
    // remain.
    QCOMPARE(db.column("SELECT boxid, Id FROM ZelViewResults ORDER BY boxid"), (QStringList { "|1", "A|1" }));
}

void tst_ZelSchema::failedUpgradeLeavesDatabaseUntouched()
{
    ZelTestDb db;
    // The view results lack columns that the rebuild copies, so step 3 fails midway.
    QVERIFY(db.exec(version1Schema(true, false)));
    // The name and SQL of every table and index are captured, so any schema change left behind by
    // the failed upgrade shows up in the comparison.
    const QString before = db.column("SELECT name, sql FROM sqlite_master ORDER BY name").join('\n');
    ZelHandler handler;
    {
        MessageRecorder recorder;
        reopen(handler);
        const QStringList critical = zelMessages(recorder, QtCriticalMsg);
        // Exactly one critical message is expected from the reopen, and it must name the view
        // results copy query that failed.
        QCOMPARE(critical.size(), 1);
        QVERIFY2(
            critical.first().startsWith("Query INSERT INTO ZelViewResults_copy (boxid, Id, DataSourceKey"),
            qPrintable(critical.first()));
        QVERIFY(critical.first().contains(" failed: "));
    }
    // The handler stays closed, and the version, schema text, view result row and media file count
    // all match the state before open; so the upgrade steps that ran before the failing copy must
    // also have been undone.
    QVERIFY(!handler.isOpen());
    QCOMPARE(db.scalar("SELECT ver FROM version").toInt(), 1);
    QCOMPARE(db.column("SELECT name, sql FROM sqlite_master ORDER BY name").join('\n'), before);
    QCOMPARE(db.column("SELECT boxid, Id FROM ZelViewResults"), QStringList { "X|1" });
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM ZelMediaFiles").toInt(), 1);
}

void tst_ZelSchema::keysAndIndexes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("keys"); // from|table|to, then each index with its columns
    // Every primary key is expected to start with boxid, while foreign keys and IX_ indexes name
    // only the older columns; version has no keys or indexes.
    const QList<QPair<const char *, QStringList>> tables {
        { "ZelCategories", { "index pk (boxid, Id)" } },
        { "ZelElements", { "index pk (boxid, Guid)" } },
        { "ZelElementValues",
          { "foreign key ZelElementGuid|ZelElements|Guid",
            "index IX_FK_ZelElementZelElementValues (ZelElementGuid)", "index pk (boxid, Id)" } },
        { "ZelMediaFiles",
          { "foreign key ZelCategoryId|ZelCategories|Id", "foreign key ZelElementGuid|ZelElements|Guid",
            "index IX_FK_ZelCategoryZelMediaFile (ZelCategoryId)",
            "index IX_FK_ZelElementZelMediaFile (ZelElementGuid)", "index pk (boxid, Id)" } },
        { "ZelViewResults", { "index pk (boxid, Id)" } },
        { "ZelElementZelCategory",
          { "foreign key ZelCategories_Id|ZelCategories|Id", "foreign key ZelElements_Guid|ZelElements|Guid",
            "index IX_FK_ZelElementZelCategory_ZelElements (ZelElements_Guid)",
            "index pk (boxid, ZelCategories_Id, ZelElements_Guid)" } },
        { "ZelViewResultZelCategory",
          { "foreign key ZelCategories_Id|ZelCategories|Id",
            "foreign key ZelViewResults_Id|ZelViewResults|Id",
            "index IX_FK_ZelViewResultZelCategory_ZelViewResults (ZelViewResults_Id)",
            "index pk (boxid, ZelCategories_Id, ZelViewResults_Id)" } },
        { "ZelViewResultZelElement",
          { "foreign key ZelElements_Guid|ZelElements|Guid",
            "foreign key ZelViewResults_Id|ZelViewResults|Id",
            "index IX_FK_ZelViewResultZelElement_ZelViewResults (ZelViewResults_Id)",
            "index pk (boxid, ZelElements_Guid, ZelViewResults_Id)" } },
        { "version", {} },
    };
    // Nine tables under two setups give eighteen rows, named like "new ZelCategories" or "version
    // 1 ZelMediaFiles".
    for (const char *setup : { "new", "version 1" })
        for (const auto &[table, keys] : tables)
            QTest::addRow("%s %s", setup, table) << setup << table << keys;
}

void tst_ZelSchema::keysAndIndexes()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(QStringList, keys);
    ZelTestDb db;
    if (setup == "version 1")
        QVERIFY(db.exec(version1Schema(true, true)));
    ZelHandler handler;
    reopen(handler);
    QVERIFY(handler.isOpen());
    QStringList actual;
    // Keeps this table's key and index lines and strips the table name; the trailing space stops
    // the name from matching a longer table name that begins with it.
    for (const QString &line : db.structure())
        if (line.startsWith(table + " ") && !line.startsWith(table + " column "))
            actual.append(line.mid(table.size() + 1));
    QCOMPARE(actual, keys);
}

void tst_ZelSchema::testSchemaMatchesNewDatabase()
{
    // The hand-built schema that other tests read through plain connections.
    QStringList built;
    {
        ZelTestDb db;
        // createCurrentSchema(4) builds version 4 by hand; the handler's new database must give
        // the same structure lines, which keeps that hand-built schema in step with the real one.
        QVERIFY(db.createCurrentSchema(4));
        built = db.structure();
    }
    ZelTestDb db;
    ZelHandler handler;
    reopen(handler);
    QVERIFY(handler.isOpen());
    QCOMPARE(db.structure(), built);
}

// The four rows cover a new database, an existing one, a connection closed and opened again on the
// same handler, and a separate handler opened on another thread.
void tst_ZelSchema::everyConnectionGetsTheReadCache_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("reopened");
    QTest::addColumn<bool>("otherThread");
    QTest::newRow("new database") << false << false << false;
    QTest::newRow("existing database") << true << false << false;
    QTest::newRow("connection replaced") << true << true << false;
    QTest::newRow("another thread") << true << false << true;
}

void tst_ZelSchema::everyConnectionGetsTheReadCache()
{
    QFETCH(bool, existing);
    QFETCH(bool, reopened);
    QFETCH(bool, otherThread);
    // 32 MiB in KiB: the tables that the composite queries scan stay cached at 100,000 view results.
    const int expected = -32768;
    ZelTestDb db;
    if (existing)
        QVERIFY(db.createCurrentSchema(4));
    ZelHandler handler;
    handler.open();
    QVERIFY(handler.isOpen());
    if (reopened)
        reopen(handler);
    int cacheSize = 0;
    if (otherThread) {
        // The thread makes its own handler because a Qt SQL connection may only be used from the
        // thread that created it; cacheSize is written inside the thread.
        QThread *thread = QThread::create([&cacheSize] {
            ZelHandler threadHandler;
            threadHandler.open();
            cacheSize = cacheSizeOf(threadHandler);
            threadHandler.removeConnection();
        });
        thread->start();
        // Waits up to 60000 ms for the thread; only after that is cacheSize read and the thread
        // object deleted.
        QVERIFY(thread->wait(60000));
        delete thread;
    } else {
        cacheSize = cacheSizeOf(handler);
    }
    QCOMPARE(cacheSize, expected);
    handler.removeConnection();
}

QTEST_GUILESS_MAIN(tst_ZelSchema)
#include "tst_zelschema.moc"
