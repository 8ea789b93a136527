/*
 * Tests ReportStorage, which keeps an SQLite file at db/reports.db under the data root named by
 * VX_DATA_ROOT. init gives each case a fresh temporary root, openStore opens and releases a store,
 * and Inspector, a separate named connection, prepares or reads the file. The cases cover a new
 * database, an existing reports table beside an empty version table, a create blocked by a taken
 * name, and the registered metaobject.
 */
#include "config/reportstorage.h"
#include "tests/support/messagerecorder.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

// The single message expected when the reports table cannot be created.
const QString createFailed = QStringLiteral("critical: Failed to create table 'reports'.");

// A connection of its own, for preparing and inspecting the file.
class Inspector
{
public:
    // A fresh UUID as connection name keeps each Inspector apart from the store's connection and
    // from other Inspectors.
    explicit Inspector(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    // The tests end each preparing Inspector in its own block before the store opens the file.
    ~Inspector() { QSqlDatabase::removeDatabase(m_name); }

    bool exec(const QString &sql) { return QSqlQuery(QSqlDatabase::database(m_name)).exec(sql); }
    QVariant value(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        // First column of the first row, or an invalid QVariant when the query fails or yields no
        // rows.
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }
    QStringList tables() { return QSqlDatabase::database(m_name).tables(QSql::Tables); }
    // Name, declared type and primary-key flag of each column.
    QStringList columns(const QString &table)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QStringList result;
        // table_info gives a row per column; fields 1, 2 and 5 are name, declared type and
        // primary-key position, e.g. "reportEntry INTEGER 1".
        query.exec(QStringLiteral("pragma table_info(%1)").arg(table));
        while (query.next())
            result << QStringLiteral("%1 %2 %3")
                          .arg(query.value(1).toString(), query.value(2).toString(),
                               query.value(5).toString());
        return result;
    }

private:
    QString m_name;
};

} // namespace

class TestReportStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void newDatabase();
    void versionZeroWithTable();
    void failingCreate();
    void metaObject();

private:
    QString dbFile() const { return m_root->path() + "/db/reports.db"; }
    // Opens a store on this thread and lets its connection go again afterwards, since
    // connections are kept per store name and thread.
    bool openStore(bool *writable = nullptr);

    // Made anew in init and dropped in cleanup, so every case starts from an empty root.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestReportStorage::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(m_root->path() + "/db"));
    // The store finds its root through this variable, so it must be set before openStore runs.
    qputenv("VX_DATA_ROOT", QFile::encodeName(m_root->path()));
}

void TestReportStorage::cleanup() { m_root.reset(); }

bool TestReportStorage::openStore(bool *writable)
{
    ReportStorage storage;
    storage.open();
    const bool open = storage.isOpen();
    if (writable)
        *writable = storage.isWritable();
    storage.removeConnection();
    return open;
}

void TestReportStorage::newDatabase()
{
    MessageRecorder recorder;
    bool writable = false;
    QVERIFY(openStore(&writable));
    QVERIFY(writable);
    QVERIFY(recorder.lines("reportstorage").isEmpty());

    Inspector db(dbFile());
    // A new file gets exactly one version row, holding 1.
    QCOMPARE(db.value("SELECT count(*) FROM version").toInt(), 1);
    QCOMPARE(db.value("SELECT ver FROM version").toInt(), 1);
    const QStringList expected { "reportEntry INTEGER 1", "pluginGuid TEXT 0", "reportID TEXT 0",
                                 "boxID TEXT 0",          "timestamp TEXT 0",  "data TEXT 0",
                                 "reportLevel INTEGER 0", "sent INTEGER 0" };
    QCOMPARE(db.columns("reports"), expected);
    // The stored CREATE text is compared too, since table_info does not show AUTOINCREMENT.
    QCOMPARE(db.value("SELECT sql FROM sqlite_master WHERE name = 'reports'").toString(),
             QStringLiteral(
                 "CREATE TABLE reports (reportEntry INTEGER PRIMARY KEY AUTOINCREMENT, pluginGuid TEXT, "
                 "reportID TEXT, boxID TEXT, timestamp TEXT, data TEXT, reportLevel INTEGER, sent INTEGER)"));
}

// With a version table that has no rows and a reports table already present, the store records
// version 1 and keeps the table's columns and rows.
void TestReportStorage::versionZeroWithTable()
{
    {
        Inspector db(dbFile());
        QVERIFY(db.exec("CREATE TABLE version (ver INTEGER)"));
        QVERIFY(db.exec("CREATE TABLE reports (legacy TEXT)"));
        QVERIFY(db.exec("INSERT INTO reports (legacy) VALUES ('kept')"));
    }
    MessageRecorder recorder;
    QVERIFY(openStore());
    QVERIFY(recorder.lines("reportstorage").isEmpty());

    Inspector db(dbFile());
    QCOMPARE(db.value("SELECT ver FROM version").toInt(), 1);
    QCOMPARE(db.columns("reports"), QStringList { "legacy TEXT 0" });
    QCOMPARE(db.value("SELECT legacy FROM reports").toString(), QStringLiteral("kept"));
}

void TestReportStorage::failingCreate()
{
    {
        // An index holds the name, so even "if not exists" cannot create the table.
        Inspector db(dbFile());
        QVERIFY(db.exec("CREATE TABLE other (x INTEGER)"));
        QVERIFY(db.exec("CREATE INDEX reports ON other (x)"));
    }
    MessageRecorder recorder;
    // The blocked create makes the store report not open and log createFailed alone, and no table
    // is added.
    QVERIFY(!openStore());
    QCOMPARE(recorder.lines("reportstorage"), QStringList { createFailed });

    Inspector db(dbFile());
    QCOMPARE(db.tables(), QStringList { "other" });
}

void TestReportStorage::metaObject()
{
    const QMetaType type = QMetaType::fromName("ReportStorage*");
    QVERIFY(type.isValid());
    const QMetaObject *meta = type.metaObject();
    QVERIFY(meta);
    QCOMPARE(QByteArray(meta->className()), QByteArray("ReportStorage"));
    // Equal counts and offsets mean the class declares no methods or properties of its own.
    QCOMPARE(meta->methodCount(), meta->methodOffset());
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());

    std::unique_ptr<QObject> created(meta->newInstance());
    auto *storage = qobject_cast<ReportStorage *>(created.get());
    QVERIFY(storage);
    // Casting by the base's name must give the same address as a static cast, so both views of the
    // object agree.
    QCOMPARE(created->qt_metacast("VxSqlDatabase"),
             static_cast<void *>(static_cast<VxSqlDatabase *>(storage)));
}

QTEST_GUILESS_MAIN(TestReportStorage)
#include "tst_reportstorage.moc"
