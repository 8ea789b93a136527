/*
 * Tests the SQLite-backed store base VxSqlDatabase through TestStore, a small subclass whose
 * schema steps record that they ran, leave a table behind and can be told to fail. Each test works
 * on a file under a temporary data root, named by a fresh uniqueName. It may first prepare that
 * file through Inspector, a second independent connection. It then opens a store and checks which
 * steps ran, the logged messages, the version row and the file's mode. The read-only case starts
 * this same binary again as a child process, chosen in main by an environment variable, so the
 * child can drop root and print its findings for the parent to compare.
 */
#include "config/vxsqldatabase.h"
#include "tests/support/messagerecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Category passed to recorder.lines and recorder.count, so only the store's own messages are
// compared.
const QString category = QStringLiteral("sqliteDb");
// Environment variable that main checks; readOnlyFile sets it to "readonly" so the started copy of
// this binary runs readOnlyChild instead of the tests.
const char *const childEnv = "VX_TST_SQLITE_CHILD";

// A store whose steps record that they ran and may be told to fail.
class TestStore : public QObject, public VxSqlDatabase
{
public:
    // Only versions 3 and 4 get a step, so a file at version 1 runs 3 and 4, and a new file runs
    // createTables (recorded as 1) then 3 and 4. target defaults to 4; readOnlyChild passes 1 so
    // no upgrade is due.
    explicit TestStore(const QString &storeName, int target = 4)
        : storeName(storeName)
        , target(target)
    {
        addStep(3);
        addStep(4);
    }

    // Sets the two base-class flags that the tests show steering a failed open: whether the
    // registered connection is kept, and whether a later call tries again.
    void setFlags(bool keep, bool retry)
    {
        keepConnectionOnFailure = keep;
        retryFailedOpen = retry;
    }

    // Versions of the steps run, in call order, as strings so they compare directly with the
    // QStringList data columns.
    QStringList ran;
    // Versions whose step reports failure; such a step still creates its table first.
    QList<int> failing;
    // Counts beforeOpen calls, which the tests read as the number of open attempts made.
    int beforeOpenCalls = 0;

protected:
    void beforeOpen() override { ++beforeOpenCalls; }
    QString name() const override { return storeName; }
    QString fileBaseName() const override { return storeName; }
    // createTables counts as step 1, so a new file's run list starts with "1".
    bool createTables() override { return runStep(1); }
    int targetVersion() override { return target; }

private:
    void addStep(int version)
    {
        // version is captured by value so each lambda runs its own step; this is captured too, so
        // the steps must not outlive the store.
        upgradeSteps.insert(version, [this, version] { return runStep(version); });
    }
    // Each step leaves a table behind, so a rollback can be seen in the file.
    bool runStep(int version)
    {
        // Appended before the SQL, so a failing step still shows up in ran.
        ran.append(QString::number(version));
        QSqlQuery query(database());
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS step%1 (a INTEGER)").arg(version));
        // Failure is reported after the CREATE TABLE, so a failed step leaves work behind that
        // only the rollback of the whole upgrade can remove.
        return !failing.contains(version);
    }

    QString storeName;
    int target;
};

// "store" plus the first 12 hex digits of a UUID, giving each test its own file and connection
// name inside the shared temporary root.
QString uniqueName() { return QStringLiteral("store") + QUuid::createUuid().toString(QUuid::Id128).left(12); }

QString dbPath(const QString &dataRoot, const QString &base)
{
    // Follows the data/db layout that initTestCase creates, e.g. dataRoot "/t/data" and base "s1"
    // give "/t/data/db/s1.db".
    return dataRoot + QStringLiteral("/db/") + base + QStringLiteral(".db");
}

// A second, independent connection for preparing and inspecting files.
class Inspector
{
public:
    explicit Inspector(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Open failures are not reported; exec and value then simply fail.
        db.open();
    }
    // Dropping the named connection on scope exit lets the store under test open the file on its
    // own.
    ~Inspector() { QSqlDatabase::removeDatabase(m_name); }

    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        return query.exec(sql);
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        // Returns the first column of the first row, or an invalid QVariant when the query fails
        // or yields no rows, which toInt() reads as 0.
        if (query.exec(sql) && query.next())
            return query.value(0);
        return QVariant();
    }
    // User tables only, so tests can see whether the step tables survived.
    QStringList tables() { return QSqlDatabase::database(m_name).tables(QSql::Tables); }

private:
    QString m_name;
};

// stored: the version row to prepare; -1 a version table without rows, -2 a null row.
void prepareFile(const QString &path, int stored)
{
    // The Inspector lives only inside this function, so its connection is gone before the caller
    // opens the store.
    Inspector db(path);
    // Both tables are made for every value of stored; only the row differs: 4 inserts ver 4, -1
    // leaves version empty, -2 inserts NULL.
    db.exec(QStringLiteral("CREATE TABLE version (ver INTEGER)"));
    db.exec(QStringLiteral("CREATE TABLE items (a INTEGER)"));
    if (stored == -2)
        db.exec(QStringLiteral("INSERT INTO version (ver) VALUES (NULL)"));
    else if (stored >= 0)
        db.exec(QStringLiteral("INSERT INTO version (ver) VALUES (%1)").arg(stored));
}

QString connectionNameOnThread(const QString &storeName)
{
    QString result;
    // A fresh thread per call, with the store built and destroyed on it, so the name belongs to
    // that thread; two calls use two threads and give two names.
    QThread *thread = QThread::create([&] {
        TestStore store(storeName);
        result = store.connectionName();
    });
    thread->start();
    // wait() blocks until the lambda is done, so result is set before it is read and the captured
    // reference is still valid.
    thread->wait();
    delete thread;
    return result;
}

// Runs in a child that cannot write the file (as an ordinary user, dropping root first).
int readOnlyChild()
{
    // Group first, then user: once the user id is dropped the process can no longer change its
    // group. Exit code 2 makes the parent's exit-code check fail.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return 2;
    QTextStream out(stdout);
    MessageRecorder recorder;
    // Target 1 equals the version prepareFile stored, so opening needs no upgrade and only the
    // handling of the unwritable file is seen.
    TestStore store(qEnvironmentVariable("VX_TST_STORE"), 1);
    // keep comes from the parent's data row; retry is always on here.
    store.setFlags(qEnvironmentVariableIntValue("VX_TST_KEEP") != 0, true);
    store.open();
    const bool registered = QSqlDatabase::contains(store.connectionName());
    // isOpen would register a connection, and a registered one is not opened by database().
    const bool openAfterFirst = registered && store.isOpen();
    const QString path = dbPath(qEnvironmentVariable("VX_DATA_ROOT"), qEnvironmentVariable("VX_TST_STORE"));
    // Masking with 0x0fff drops Qt's owner bits, which depend on the effective user, and leaves
    // the user, group and other bits printed in hex, such as 444 or 644.
    const QString permissions = QString::number(QFile::permissions(path) & 0x0fff, 16);
    // Called after the snapshot above, so the final open and writable lines show the state this
    // accessor leaves, and its messages are in the dump read below.
    store.database();
    for (const QString &line : recorder.lines(category))
        out << "msg " << line << '\n';
    // bools print as 1 or 0, matching the expected lines in readOnlyFile_data.
    out << "registered " << registered << '\n'
        << "openAfterFirst " << openAfterFirst << '\n'
        << "permissions " << permissions << '\n'
        << "open " << store.isOpen() << '\n'
        << "writable " << store.isWritable() << '\n';
    return 0;
}

} // namespace

class TestVxSqlDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void newFileGetsWholeSchema();
    void storedVersion_data();
    void storedVersion();
    void failingStep_data();
    void failingStep();
    void permissionsRepaired_data();
    void permissionsRepaired();
    void readOnlyFile_data();
    void readOnlyFile();
    void failedOpenRetries_data();
    void failedOpenRetries();
    void connectionsPerStoreAndThread();
    void accessorsThatNeverOpen();
    void tableExistsIsCaseSensitive();
    void rewriteTableWithBoxId_data();
    void rewriteTableWithBoxId();

private:
    // Shared by the whole run; tests stay apart through unique file names, not separate
    // directories.
    QTemporaryDir m_root;
};

void TestVxSqlDatabase::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("data/db")));
    // Set before any store exists; the tests find the store's files under this temporary data
    // tree, and the install path is never created.
    qputenv("VX_INSTALL_ROOT", QFile::encodeName(m_root.filePath(QStringLiteral("install"))));
    qputenv("VX_DATA_ROOT", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
}

void TestVxSqlDatabase::newFileGetsWholeSchema()
{
    const QString name = uniqueName();
    const QString path = dbPath(m_root.filePath(QStringLiteral("data")), name);
    // With umask 077 a newly created file is owner-only, so the later 0x644 check passes only if
    // the store widened the mode itself.
    const mode_t oldMask = umask(077);
    MessageRecorder recorder;
    TestStore store(name);
    // The first database() on a fresh store opens it and builds the schema; accessorsThatNeverOpen
    // shows the other case, where an earlier call already registered the connection.
    QVERIFY(store.database().isOpen());
    // Restored once the file exists, so the other tests keep the usual mask.
    umask(oldMask);

    QCOMPARE(store.ran, QStringList({ "1", "3", "4" }));
    QVERIFY(store.isWritable());
    QCOMPARE(store.beforeOpenCalls, 1);
    QCOMPARE(recorder.lines(category),
             QStringList({ "debug: Current " + name + " database does not exist and will be created.",
                           "debug: Current " + name + " database version 0.",
                           "info: Updating " + name + " database from version 0 to 4." }));
    // Checks that the 0x644 bits are set, not that the mode is exactly that, so further bits do
    // not matter.
    QVERIFY((QFile::permissions(path) & 0x644) == 0x644);
    Inspector inspector(path);
    // Exactly one version row, holding the final version 4.
    QCOMPARE(inspector.value(QStringLiteral("SELECT count(*) FROM version")).toInt(), 1);
    QCOMPARE(inspector.value(QStringLiteral("SELECT ver FROM version")).toInt(), 4);
}

void TestVxSqlDatabase::storedVersion_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("equal to target") << 4 << QStringList() << 4
                                     << QStringList({ "debug: Current %1 database version 4." });
    // A newer file keeps its own version; no steps run, and a critical message names the expected
    // maximum of 4.
    QTest::newRow("above target")
        << 6 << QStringList() << 6
        << QStringList({ "debug: Current %1 database version 6.",
                         "critical: Existing database version 6 is higher than expected (max: 4). This might "
                         "lead to severe errors" });
    // A version with no step registered is passed over quietly: from 1, only 3 and 4 run and the
    // file ends at 4.
    QTest::newRow("below target, step 2 missing")
        << 1 << QStringList({ "3", "4" }) << 4
        << QStringList({ "debug: Current %1 database version 1.",
                         "info: Updating %1 database from version 1 to 4." });
    // An empty version table and a NULL version both read as version 0, so the file is treated as
    // new and createTables runs too, although items already exists.
    QTest::newRow("version table without rows")
        << -1 << QStringList({ "1", "3", "4" }) << 4
        << QStringList({ "debug: Current %1 database does not exist and will be created.",
                         "debug: Current %1 database version 0.",
                         "info: Updating %1 database from version 0 to 4." });
    QTest::newRow("null version") << -2 << QStringList({ "1", "3", "4" }) << 4
                                  << QStringList(
                                         { "debug: Current %1 database does not exist and will be created.",
                                           "debug: Current %1 database version 0.",
                                           "info: Updating %1 database from version 0 to 4." });
}

void TestVxSqlDatabase::storedVersion()
{
    QFETCH(int, stored);
    QFETCH(QStringList, steps);
    QFETCH(int, version);
    QFETCH(QStringList, messages);

    const QString name = uniqueName();
    const QString path = dbPath(m_root.filePath(QStringLiteral("data")), name);
    // The file exists before the store is constructed, so the store finds a schema and a version
    // row.
    prepareFile(path, stored);
    MessageRecorder recorder;
    TestStore store(name);
    store.open();

    QVERIFY(store.isOpen());
    QVERIFY(store.isWritable());
    QCOMPARE(store.ran, steps);
    // Messages are written with %1 and filled in here because the name is only known at run time.
    for (QString &message : messages)
        message = message.arg(name);
    QCOMPARE(recorder.lines(category), messages);
    Inspector inspector(path);
    // Whatever the table held before (one row, none, or NULL), it ends with exactly one row.
    QCOMPARE(inspector.value(QStringLiteral("SELECT count(*) FROM version")).toInt(), 1);
    QCOMPARE(inspector.value(QStringLiteral("SELECT ver FROM version")).toInt(), version);
}

void TestVxSqlDatabase::failingStep_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<QStringList>("messages");

    // With step 3 failing, the expected order is the step's own warning before the info line, then
    // a critical for target 4, the general error, and the file reported not readable.
    QTest::newRow("step below target")
        << 3
        << QStringList({ "debug: Current %1 database version 1.", "warning: Failed to update to version 3",
                         "info: Updating %1 database from version 1 to 4.",
                         "critical: Failed to update %1 database to version 4",
                         "critical: Error checking/updating database version of db: %1.",
                         "warning: %1.db is not readable" });
    // When the last step fails, the list has no separate critical for version 4, only the general
    // error and the not-readable warning.
    QTest::newRow("target step") << 4
                                 << QStringList(
                                        { "debug: Current %1 database version 1.",
                                          "warning: Failed to update to version 4",
                                          "info: Updating %1 database from version 1 to 4.",
                                          "critical: Error checking/updating database version of db: %1.",
                                          "warning: %1.db is not readable" });
}

void TestVxSqlDatabase::failingStep()
{
    QFETCH(int, failing);
    QFETCH(QStringList, messages);

    const QString name = uniqueName();
    const QString path = dbPath(m_root.filePath(QStringLiteral("data")), name);
    prepareFile(path, 1);
    MessageRecorder recorder;
    TestStore store(name);
    // Set before open(), since the steps run during it.
    store.failing = { failing };
    store.open();

    for (QString &message : messages)
        message = message.arg(name);
    QCOMPARE(recorder.lines(category), messages);
    // After a failed upgrade this store and thread have no registered connection, and the store is
    // not writable.
    QVERIFY(!QSqlDatabase::contains(store.connectionName()));
    QVERIFY(!store.isWritable());
    Inspector inspector(path);
    // The version is still 1: nothing of the upgrade was kept.
    QCOMPARE(inspector.value(QStringLiteral("SELECT ver FROM version")).toInt(), 1);
    // The steps that did succeed were undone with the rest of the transaction.
    QVERIFY(!inspector.tables().contains(QStringLiteral("step3")));
    QVERIFY(!inspector.tables().contains(QStringLiteral("step4")));
}

void TestVxSqlDatabase::permissionsRepaired_data()
{
    QTest::addColumn<int>("owner");
    // -1 leaves the file with the owner the test process gave it.
    QTest::newRow("own file") << -1;
    // The player runs as another user and may own the file; a file of one link is the owner's own.
    QTest::newRow("another user's file") << 1000;
}

void TestVxSqlDatabase::permissionsRepaired()
{
    QFETCH(int, owner);
    // Giving the file to another uid needs root, so that row is skipped otherwise.
    if (owner >= 0 && geteuid() != 0)
        QSKIP("giving a file to another user needs the administrator");
    const QString name = uniqueName();
    const QString path = dbPath(m_root.filePath(QStringLiteral("data")), name);
    prepareFile(path, 4);
    // Group and other bits are cleared, so getting 0x644 afterwards requires the store to add
    // them.
    QVERIFY(QFile::setPermissions(path,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    if (owner >= 0)
        QCOMPARE(chown(QFile::encodeName(path).constData(), uid_t(owner), gid_t(owner)), 0);
    TestStore store(name);
    store.open();
    QVERIFY(store.isWritable());
    // Exact after the owner bits are masked off: user read and write, group and other read,
    // nothing else.
    QCOMPARE(QFile::permissions(path) & 0x0fff, QFile::Permissions(0x644));
    if (owner >= 0)
        QCOMPARE(QFileInfo(path).ownerId(), uint(owner));
}

void TestVxSqlDatabase::readOnlyFile_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("connection dropped by default")
        << false
        << QStringList({ "msg warning: %1.db is not writable", "msg debug: Current %1 database version 1.",
                         "registered 0", "openAfterFirst 0", "permissions 444", "open 1", "writable 0" });
    QTest::newRow("connection kept") << true
                                     << QStringList({ "msg warning: %1.db is not writable",
                                                      "msg debug: Current %1 database version 1.",
                                                      "registered 1", "openAfterFirst 1", "permissions 644",
                                                      "open 1", "writable 0" });
}

void TestVxSqlDatabase::readOnlyFile()
{
    QFETCH(bool, keep);
    QFETCH(QStringList, expected);

    // The child may run as another user: it gets a tree of its own that it can enter.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("data/db")));
    // Adds read and search rights for group and others, so a child under another uid can reach the
    // data/db tree below.
    QFile::setPermissions(root.path(), QFile::Permissions(0x7755));
    const QString name = uniqueName();
    const QString path = dbPath(root.filePath(QStringLiteral("data")), name);
    prepareFile(path, 1);
    // Read-only for everyone, so even the owner cannot write without changing the mode first.
    QVERIFY(QFile::setPermissions(path,
                                  QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
    // When run as root the child switches to uid 65534, so the file is given to that uid to make
    // the child its owner.
    if (geteuid() == 0)
        QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same executable is started again; main sees this variable and runs readOnlyChild.
    env.insert(QString::fromLatin1(childEnv), QStringLiteral("readonly"));
    env.insert(QStringLiteral("VX_DATA_ROOT"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("VX_TST_STORE"), name);
    env.insert(QStringLiteral("VX_TST_KEEP"), keep ? QStringLiteral("1") : QStringLiteral("0"));
    child.setProcessEnvironment(env);
    // No arguments, so QTest options given to the parent do not reach the child.
    child.start(QCoreApplication::applicationFilePath(), {});
    // At most 30 seconds; a hang fails the test instead of blocking the run.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // Empty lines are dropped and both sides joined, so a mismatch prints the whole output in one
    // comparison.
    const QStringList lines
        = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : expected)
        line = line.arg(name);
    QCOMPARE(lines.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}

void TestVxSqlDatabase::failedOpenRetries_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<int>("opens");
    QTest::addColumn<bool>("registered");

    // With retry there are two open attempts over the calls below and nothing stays registered;
    // kept without retry there is one attempt and the connection stays registered.
    QTest::newRow("default flags try again") << false << true << 2 << false;
    QTest::newRow("kept and not retried") << true << false << 1 << true;
}

// A directory in place of the file: the driver cannot open it.
void TestVxSqlDatabase::failedOpenRetries()
{
    QFETCH(bool, keep);
    QFETCH(bool, retry);
    QFETCH(int, opens);
    QFETCH(bool, registered);

    const QString name = uniqueName();
    QVERIFY(QDir().mkpath(dbPath(m_root.filePath(QStringLiteral("data")), name)));
    MessageRecorder recorder;
    TestStore store(name);
    store.setFlags(keep, retry);
    store.open();
    QVERIFY(!store.isOpen());
    // database() and the second open() are the later chances to try again; beforeOpenCalls counts
    // the first attempt plus any retries they made.
    store.database();
    store.open();

    QCOMPARE(store.beforeOpenCalls, opens);
    QCOMPARE(QSqlDatabase::contains(store.connectionName()), registered);
    // Each attempt logs one not-readable line, so the count equals the number of attempts.
    QCOMPARE(recorder.count(category, name + QStringLiteral(".db is not readable")), opens);
    // Only the prefix is fixed; the rest is the driver's error text.
    QVERIFY(recorder.lines(category).first().startsWith("warning: Could not open " + name + ".db: "));
    QVERIFY(!store.isWritable());
}

void TestVxSqlDatabase::connectionsPerStoreAndThread()
{
    const QString name = uniqueName();
    TestStore first(name);
    TestStore second(name);
    // The store name, an underscore, then a braced 36-character UUID such as
    // {12345678-1234-1234-1234-123456789abc}.
    const QRegularExpression form(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(name) + QStringLiteral("_\\{[0-9a-f-]{36}\\}")));
    QVERIFY2(form.match(first.connectionName()).hasMatch(), qPrintable(first.connectionName()));
    // Two stores with one name on one thread share a connection name; any other thread gets
    // another one, and so does each new thread.
    QCOMPARE(second.connectionName(), first.connectionName());
    QVERIFY(connectionNameOnThread(name) != first.connectionName());
    QVERIFY(connectionNameOnThread(name) != connectionNameOnThread(name));

    first.open();
    // first.open() opened the shared connection, so second sees it open without opening anything
    // itself.
    QVERIFY(second.isOpen());
    // The connection is shared, the thread state is not.
    QVERIFY(!second.isWritable());
    second.open();
    // The connection is already open, so second becomes writable without a beforeOpen call of its
    // own.
    QVERIFY(second.isWritable());
    QCOMPARE(second.beforeOpenCalls, 0);
}

void TestVxSqlDatabase::accessorsThatNeverOpen()
{
    const QString name = uniqueName();
    TestStore store(name);
    const TestStore &constStore = store;
    // These read-only accessors register the connection but leave it closed, as the contains check
    // below confirms.
    QVERIFY(!constStore.database().isOpen());
    QVERIFY(!store.isOpen());
    QVERIFY(!store.isWritable());
    QVERIFY(QSqlDatabase::contains(store.connectionName()));
    // Once registered, neither database(), transaction() nor rollback() opens it; the later open()
    // does.
    store.database();
    store.transaction();
    store.rollback();
    QVERIFY(!store.isOpen());
    QCOMPARE(store.beforeOpenCalls, 0);
    // open() still works on the registered, unopened connection and leaves the store writable.
    store.open();
    QVERIFY(store.isOpen());
    QVERIFY(store.isWritable());
}

void TestVxSqlDatabase::tableExistsIsCaseSensitive()
{
    TestStore store(uniqueName());
    // First call on a fresh store, so database() opens it and creates step1 and version, which
    // tableExists then finds.
    QSqlDatabase db = store.database();
    QVERIFY(store.tableExists(db, QStringLiteral("step1")));
    QVERIFY(store.tableExists(db, QStringLiteral("version")));
    // Names must match exactly: STEP1 is not found, although SQLite itself treats table names
    // without regard to case.
    QVERIFY(!store.tableExists(db, QStringLiteral("STEP1")));
    QVERIFY(!store.tableExists(db, QStringLiteral("missing")));
    // Empty but not null; the zel query tests treat a null box and the empty box as different
    // boxes.
    QVERIFY(VxSqlDatabase::defaultBoxId().isEmpty());
    QVERIFY(!VxSqlDatabase::defaultBoxId().isNull());
}

void TestVxSqlDatabase::rewriteTableWithBoxId_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("failures");

    // Every row passes columns a and b with key column a; only the types, the extra constraint and
    // the starting schema vary.
    const QString plain = QStringLiteral("CREATE TABLE items (a int, b text)");
    QTest::newRow("no extra constraints")
        << plain << QStringList({ "int", "text" }) << QString() << true << QStringList();
    QTest::newRow("extra constraint")
        << plain << QStringList({ "int", "text" }) << QStringLiteral("UNIQUE (b)") << true << QStringList();
    // Two columns against one type are rejected, and the message gives both counts.
    QTest::newRow("lists of unequal length")
        << plain << QStringList({ "int" }) << QString() << false
        << QStringList(
               { "critical: Failed to update table items - invalid arguments given (columns: 2, types: 1)" });
    // A table that already has boxid makes the ALTER TABLE step fail; the expected text includes
    // the driver's error.
    QTest::newRow("box id column already there")
        << QStringLiteral("CREATE TABLE items (a int, b text, boxid TEXT DEFAULT '')")
        << QStringList({ "int", "text" }) << QString() << false
        << QStringList({ "critical: Query  ALTER TABLE items ADD COLUMN boxid TEXT "
                         "DEFAULT ''; failed: duplicate column name: boxid Unable to "
                         "execute statement" });
}

void TestVxSqlDatabase::rewriteTableWithBoxId()
{
    QFETCH(QString, schema);
    QFETCH(QStringList, types);
    QFETCH(QString, extra);
    QFETCH(bool, result);
    QFETCH(QStringList, failures);

    TestStore store(uniqueName());
    // The first database() opens the store; its connection is then used directly to build the
    // fixture table.
    QSqlDatabase db = store.database();
    QSqlQuery query(db);
    QVERIFY(query.exec(schema));
    QVERIFY(query.exec(QStringLiteral("INSERT INTO items (a, b) VALUES (1, 'one'), (2, 'two')")));

    MessageRecorder recorder;
    // The recorder is made just before this call, so only the rewrite's own messages are compared.
    QCOMPARE(VxSqlDatabase::rewriteTableWithBoxId(db, QStringLiteral("items"), { "a", "b" }, types,
                                                  QStringLiteral("a"), extra),
             result);
    QCOMPARE(recorder.lines(category).join(QLatin1Char('\n')), failures.join(QLatin1Char('\n')));
    // The unequal-length row stops here; the checks below need both types.
    if (types.size() != 2)
        return;
    QVERIFY(query.exec(QStringLiteral("SELECT boxid, a, b FROM items ORDER BY a")));
    QVERIFY(query.next());
    // Existing rows read boxid as an empty string, and after a successful rewrite it is also not
    // NULL; the failing row's schema already gives DEFAULT ''.
    QCOMPARE(query.value(0).toString(), QString());
    QVERIFY(!query.value(0).isNull() || !result);
    QCOMPARE(query.value(2).toString(), QStringLiteral("one"));
    QVERIFY(query.next());
    // Exactly the two original rows remain.
    QVERIFY(!query.next());
    QVERIFY(query.exec(QStringLiteral("PRAGMA table_info(items)")) && query.next());
    QCOMPARE(query.value(1).toString(), QStringLiteral("boxid"));
    // The key is (boxid, a): the same a may stand once per box.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO items (boxid, a, b) VALUES ('box', 1, 'x')")));
    QVERIFY(!query.exec(QStringLiteral("INSERT INTO items (boxid, a, b) VALUES ('box', 1, 'y')")));
    // A third row with b 'one' is accepted only without UNIQUE (b), since the row with a = 1
    // already holds 'one'.
    QCOMPARE(query.exec(QStringLiteral("INSERT INTO items (boxid, a, b) VALUES ('box2', 3, 'one')")),
             extra.isEmpty());
    // No table named items_copy is left behind, whichever way the rewrite ended.
    QVERIFY(!store.tableExists(db, QStringLiteral("items_copy")));
}

int main(int argc, char *argv[])
{
    // Made before either path, since both use Qt SQL and the parent's readOnlyFile asks for
    // applicationFilePath.
    QCoreApplication app(argc, argv);
    // The started child skips the test runner and returns readOnlyChild's exit code.
    if (qEnvironmentVariable(childEnv) == QLatin1String("readonly"))
        return readOnlyChild();
    TestVxSqlDatabase test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vxsqldatabase.moc"
