/*
 * Gives each SQLite store one Qt SQL connection per thread, registered under a per-thread name
 * built from the store's name, plus a per-thread record of the access check, writability and open
 * failure. open() inspects the file through a platform file object before the driver sees it and
 * adds missing 0644 bits. It then opens the file and brings the schema to the target version
 * inside one transaction, running registered steps in ascending order. database(), transaction(),
 * commit() and rollback() open on a thread's first use. With the program's own SQLite, the
 * driver's by-name file calls are rerouted before the first connection is registered.
 */
#include "config/vxsqldatabase.h"

#include "framework/core/paths.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#if VX_SHARED_SQLITE
#include "framework/platform/databasefile.h"

#include <sqlite3.h>
#endif

#include <QRecursiveMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadStorage>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

Q_LOGGING_CATEGORY(lcSqliteDb, "sqliteDb")

namespace {

// Keyed by store name, so two objects of one store on one thread share a connection.
// Never destroyed: threads may still end after static destruction has begun.
QThreadStorage<QMap<QString, QString>> &connectionNames()
{
    static auto *names = new QThreadStorage<QMap<QString, QString>>;
    return *names;
}

using StateMap = std::unordered_map<quint64, VxSqlDatabase::ThreadState>;

// One record map per thread, freed when the thread ends. The pointer itself has no
// destructor, so it stays readable after the thread's (or, at exit, the main thread's)
// thread-local objects were destroyed: a store destroyed later finds no map and a store
// used later gets a fresh one.
thread_local StateMap *currentStates = nullptr;

struct StateMapOwner
{
    ~StateMapOwner()
    {
        delete currentStates;
        currentStates = nullptr;
    }
};

StateMap &threadStates()
{
    if (!currentStates) {
        // The owner is constructed on a thread's first call; its destructor at thread exit frees
        // that thread's map and nulls the pointer.
        thread_local StateMapOwner owner;
        currentStates = new StateMap;
    }
    return *currentStates;
}

quint64 nextSerial()
{
    // Atomic, so stores built on different threads still get distinct serials, starting at 1.
    static std::atomic<quint64> serial { 0 };
    return ++serial;
}

// What stands under a database file's name. A directory is left to the driver, which cannot
// open it; a link, a FIFO or a device is never handed to it.
enum class FileState { Missing, Regular, Directory, Unusable };

// A regular file with a second name may be someone else's file linked in: it is not ours to use.
bool singlyLinked(const Platform::FileObject &file)
{
    Platform::FileObjectStatus status;
    // A failed status query also counts as not singly linked, so such a file is treated as
    // unusable.
    return Platform::fileObjectStatus(file, status) == Platform::ErrorSuccess && status.linkCount == 1;
}

FileState inspectFile(const QString &path, Platform::FileObject &file)
{
    // Only a refused access makes the name unusable; any other open error counts as missing, which
    // lets the driver create the file.
    const std::uint32_t error = Platform::openFileObject(path.toStdString(), file);
    if (error == Platform::ErrorCantAccessFile)
        return FileState::Unusable;
    if (error)
        return FileState::Missing;
    switch (file.type()) {
    case Platform::FileObjectType::RegularFile:
        return singlyLinked(file) ? FileState::Regular : FileState::Unusable;
    case Platform::FileObjectType::Directory:
        return FileState::Directory;
    default:
        return FileState::Unusable;
    }
}

void addMissingPermissions(const Platform::FileObject &file)
{
    // Example: present 0600 becomes 0644, present 0700 becomes 0744; a file already holding all of
    // 0644 is left untouched.
    constexpr unsigned required = 0644;
    unsigned present = 0;
    if (Platform::filePermissions(file, present) == Platform::ErrorSuccess
        && (present & required) != required)
        Platform::setFilePermissions(file, present | required);
}

QString databasePath(const QString &baseName)
{
    return QString::fromStdString(Platform::nativePath(Paths::dbFile(baseName.toStdString())));
}

bool writeVersion(QSqlQuery &query, int version)
{
    // Both statements run even if the delete fails; the result is true only when both succeeded,
    // leaving exactly one row.
    const bool deleted = query.exec(QStringLiteral("DELETE FROM version"));
    const bool inserted = query.exec(QStringLiteral("INSERT INTO version (ver) VALUES (%1)").arg(version));
    return deleted && inserted;
}

int storedVersion(QSqlQuery &query)
{
    int version = -1;
    // Returns -1 when the query fails, the table has no row or its value is NULL; the caller takes
    // -1 to mean a new database.
    if (query.exec(QStringLiteral("SELECT ver FROM version")) && query.next() && !query.value(0).isNull())
        version = query.value(0).toInt();
    // Releases the SELECT's result before the same query object is used for writes.
    query.finish();
    return version;
}

// SQLite reaches the database's journals and their directory by name itself, inside Qt's driver,
// and resolves links in those names before it opens them: with the driver on the program's
// SQLite, its calls on names go through the platform's checked ones.
void guardSqliteOpens()
{
#if VX_SHARED_SQLITE
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Each replacement must have the prototype SQLite expects for the call it replaces; the
        // cast to the generic pointer type hides any mismatch.
        const std::pair<const char *, sqlite3_syscall_ptr> calls[] = {
            { "open", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::openDatabaseFile) },
            { "stat", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::statDatabaseName) },
            { "lstat", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::lstatDatabaseName) },
            { "access", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::accessDatabaseName) },
            { "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::unlinkDatabaseName) },
            { "mkdir", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::makeDatabaseDirectory) },
            { "rmdir", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::removeDatabaseDirectory) },
            { "readlink", reinterpret_cast<sqlite3_syscall_ptr>(&Platform::readDatabaseLink) },
        };
        // Without the unix VFS, every call is reported as unguarded; each failed install is logged
        // separately and the rest are still tried.
        sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
        for (const auto &call : calls) {
            if (!vfs || !vfs->xSetSystemCall
                || vfs->xSetSystemCall(vfs, call.first, call.second) != SQLITE_OK)
                qCCritical(lcSqliteDb, "Could not guard SQLite's own file call %s", call.first);
        }
    });
#endif
}

} // namespace

VxSqlDatabase::VxSqlDatabase()
    : mutex(new QRecursiveMutex)
    , serial(nextSerial())
{
    // Version 1 creates the tables; derived stores may add steps for later versions, since the map
    // is protected.
    upgradeSteps.insert(1, [this] { return createTables(); });
}

VxSqlDatabase::~VxSqlDatabase()
{
    // Only the destroying thread's record goes; records other threads made for this serial stay
    // until those threads end.
    if (currentStates)
        currentStates->erase(serial);
    delete mutex;
}

// operator[] creates an all-false record on the first use of this store on the calling thread.
VxSqlDatabase::ThreadState *VxSqlDatabase::localState() const { return &threadStates()[serial]; }

void VxSqlDatabase::open()
{
    // One mutex per store serialises opens across threads; being recursive, the same thread may
    // take it again.
    QMutexLocker locker(mutex);
    ThreadState *state = localState();
    QSqlDatabase db = connection();
    const QString path = db.databaseName();
    // The access check runs once per store and thread; an unwritable file drops the connection
    // unless the store keeps it.
    if (!state->accessChecked) {
        state->accessChecked = true;
        Platform::FileObject file;
        const FileState fileState = inspectFile(path, file);
        state->writable = fileState == FileState::Missing
            || (fileState != FileState::Unusable && Platform::isWritable(file));
        if (!state->writable) {
            qCWarning(lcSqliteDb, "%s.db is not writable", qUtf8Printable(fileBaseName()));
            if (!keepConnectionOnFailure) {
                // The local handle is released before removal, since Qt warns about removing a
                // connection still held by a QSqlDatabase object.
                db = QSqlDatabase();
                removeConnection();
                return;
            }
        }
    }
    // Stops when already open, or when an earlier open on this thread failed and the store does
    // not retry.
    if (db.isOpen() || (!retryFailedOpen && state->openFailed))
        return;

    // A link in place of the file is never opened: the driver would follow it.
    Platform::FileObject file;
    const FileState fileState = inspectFile(path, file);
    // Remembered so that a file the driver creates during the open gets its permissions repaired
    // afterwards.
    const bool existed = fileState != FileState::Missing;
    if (fileState == FileState::Regular)
        addMissingPermissions(file);
    // An unusable name still runs beforeOpen but is never handed to the driver.
    if (!openAndCheckVersion(db, fileState != FileState::Unusable) && !keepConnectionOnFailure) {
        db = QSqlDatabase();
        removeConnection();
    }
    if (!existed)
        fixFilePermissions(path);
    // Also true after the connection was removed, since db is then a default, unopened handle.
    if (!db.isOpen()) {
        qCWarning(lcSqliteDb, "%s.db is not readable", qUtf8Printable(fileBaseName()));
        state->writable = false;
        state->openFailed = true;
    }
}

bool VxSqlDatabase::openAndCheckVersion(QSqlDatabase &db, bool usable)
{
    beforeOpen();
    if (!usable)
        return false;
    if (!db.open()) {
        qCWarning(lcSqliteDb, "Could not open %s.db: %s", qUtf8Printable(fileBaseName()),
                  qUtf8Printable(db.lastError().text()));
        return false;
    }
    if (!checkAndUpdateVersion()) {
        qCCritical(lcSqliteDb, "Error checking/updating database version of db: %s.",
                   qUtf8Printable(fileBaseName()));
        // A schema that cannot be checked or upgraded leaves the store read-only on this thread
        // even if the file could be written.
        localState()->writable = false;
        return false;
    }
    afterOpen();
    return true;
}

bool VxSqlDatabase::checkAndUpdateVersion()
{
    // The connection is already registered by open(), so this does not reopen it.
    QSqlDatabase db = database();
    if (!db.transaction()) {
        qCCritical(lcSqliteDb, "Unable to start transaction to update database");
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE TABLE if not exists version (ver INTEGER)"))) {
        qCCritical(lcSqliteDb, "Could not create version table for db %s", qUtf8Printable(name()));
        db.rollback();
        return false;
    }
    int current = storedVersion(query);
    // A new database gets version 0, so the steps then run from version 1 upward.
    if (current == -1) {
        qCDebug(lcSqliteDb, "Current %s database does not exist and will be created.",
                qUtf8Printable(name()));
        if (!createInitialVersion(db))
            return false;
        current = 0;
    }
    qCDebug(lcSqliteDb, "Current %s database version %d.", qUtf8Printable(name()), current);
    const int target = targetVersion();
    if (current == target) {
        // Nothing to change: rolling back also discards a version table or initial row created
        // above in this transaction.
        db.rollback();
        return true;
    }
    // A newer database is logged but accepted as it is.
    if (current > target) {
        qCCritical(
            lcSqliteDb,
            "Existing database version %d is higher than expected (max: %d). This might lead to severe "
            "errors",
            current, target);
        db.rollback();
        return true;
    }
    const int failedVersion = runUpgradeSteps(current, target);
    qCInfo(lcSqliteDb, "Updating %s database from version %d to %d.", qUtf8Printable(name()), current,
           target);
    QSqlQuery versionQuery(db);
    // Example: current 0, target 3, the step for 2 fails: runUpgradeSteps returns 2, version 1 is
    // written, and finishUpgrade then rolls everything back.
    const bool written = writeVersion(versionQuery, failedVersion ? failedVersion - 1 : target);
    return finishUpgrade(db, failedVersion, written, target);
}

bool VxSqlDatabase::createInitialVersion(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (writeVersion(query, 0))
        return true;
    qCCritical(lcSqliteDb, "Could not create initial version entry for db %s", qUtf8Printable(name()));
    db.rollback();
    return false;
}

// Returns the version whose step failed, or 0 when every step succeeded.
int VxSqlDatabase::runUpgradeSteps(int current, int target)
{
    // Versions with no registered step are skipped, so the upgrade still reaches the target.
    for (int version = current + 1; version <= target; ++version) {
        const auto step = upgradeSteps.constFind(version);
        if (step == upgradeSteps.constEnd())
            continue;
        const std::function<bool()> run = step.value();
        if (!run()) {
            qCWarning(lcSqliteDb, "Failed to update to version %d", version);
            return version;
        }
    }
    return 0;
}

bool VxSqlDatabase::finishUpgrade(QSqlDatabase &db, int failedVersion, bool versionWritten, int target)
{
    if (failedVersion && failedVersion < target)
        qCCritical(lcSqliteDb, "Failed to update %s database to version %d", qUtf8Printable(name()), target);
    // Any failed step or failed version write rolls back the whole upgrade, so the version only
    // lands together with all its steps.
    if (failedVersion || !versionWritten) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qCCritical(lcSqliteDb, "Unable to commit changes when updating database");
        db.rollback();
        return false;
    }
    return true;
}

void VxSqlDatabase::ensureOpen()
{
    // A connection that is registered but closed, as kept by keepConnectionOnFailure, is not
    // reopened here.
    if (!QSqlDatabase::contains(connectionName()))
        open();
}

QSqlDatabase VxSqlDatabase::database()
{
    ensureOpen();
    return connection();
}

QSqlDatabase VxSqlDatabase::database() const { return connection(); }

bool VxSqlDatabase::transaction()
{
    ensureOpen();
    return connection().transaction();
}

bool VxSqlDatabase::commit()
{
    ensureOpen();
    return connection().commit();
}

bool VxSqlDatabase::rollback()
{
    ensureOpen();
    return connection().rollback();
}

bool VxSqlDatabase::isOpen() const { return connection().isOpen(); }

bool VxSqlDatabase::isWritable() const
{
    // False when there is no record for this store on the calling thread, including after the
    // thread's map was freed.
    if (!connection().isOpen())
        return false;
    if (!currentStates)
        return false;
    const auto found = currentStates->find(serial);
    return found != currentStates->end() && found->second.writable;
}

void VxSqlDatabase::removeConnection()
{
    const QString connection = connectionName();
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::removeDatabase(connection);
}

QSqlDatabase VxSqlDatabase::connection() const
{
    const QString connection = connectionName();
    // The false argument returns the registered connection without trying to open it.
    if (QSqlDatabase::contains(connection))
        return QSqlDatabase::database(connection, false);
    guardSqliteOpens();
    // Registered unopened; the driver installs its guards first, so no connection ever opens
    // without them.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(databasePath(fileBaseName()));
    return db;
}

QString VxSqlDatabase::connectionName() const
{
    QMap<QString, QString> &names = connectionNames().localData();
    const QString store = name();
    auto found = names.constFind(store);
    if (found != names.constEnd())
        return found.value();
    // The UUID keeps each thread's connection for the same store under its own name in Qt's
    // process-wide registry.
    const QString connection = store + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithBraces);
    names.insert(store, connection);
    return connection;
}

bool VxSqlDatabase::tableExists(QSqlDatabase &db, const QString &table)
{
    // Exact, case-sensitive match against user tables only; views and system tables do not count.
    return db.tables(QSql::Tables).contains(table, Qt::CaseSensitive);
}

void VxSqlDatabase::fixFilePermissions(const QString &path)
{
    Platform::FileObject file;
    // Only a regular, singly linked file is touched; a link or other object under the name is left
    // alone.
    if (inspectFile(path, file) == FileState::Regular)
        addMissingPermissions(file);
}

void VxSqlDatabase::beforeOpen() { }

void VxSqlDatabase::afterOpen() { }

QString VxSqlDatabase::defaultBoxId() { return QString::fromLatin1(""); }

bool VxSqlDatabase::rewriteTableWithBoxId(QSqlDatabase &db, const QString &table, const QStringList &columns,
                                          const QStringList &types, const QString &primaryKey,
                                          const QString &extraConstraints)
{
    // Mismatched lists stop before any statement runs.
    if (columns.size() != types.size()) {
        qCCritical(lcSqliteDb,
                   "Failed to update table %s - invalid arguments given (columns: %lld, types: %lld)",
                   qUtf8Printable(table), static_cast<long long>(columns.size()),
                   static_cast<long long>(types.size()));
        return false;
    }
    const QString copy = table + QStringLiteral("_copy");
    QString create = QStringLiteral(" CREATE TABLE %1 (boxid TEXT NOT NULL, ").arg(copy);
    for (int i = 0; i < columns.size(); ++i)
        create += columns.at(i) + QLatin1Char(' ') + types.at(i) + QStringLiteral(", \n");
    // Example: table t, columns a and b typed INTEGER and TEXT, key a gives roughly CREATE TABLE
    // t_copy (boxid TEXT NOT NULL, a INTEGER, b TEXT, PRIMARY KEY (boxid, a)).
    create += QStringLiteral(" PRIMARY KEY (boxid, %1)").arg(primaryKey);
    if (!extraConstraints.isEmpty())
        create += QLatin1Char(',') + extraConstraints;
    create += QStringLiteral(");");
    const QString joined = columns.join(QLatin1Char(','));
    // The old table first gains a boxid column, so its rows can be copied with their box into the
    // new table, which then takes the old name.
    const QStringList statements = {
        QStringLiteral(" ALTER TABLE %1 ADD COLUMN boxid TEXT %2;")
            .arg(table, QStringLiteral("DEFAULT") + QStringLiteral(" '") + QString() + QStringLiteral("'")),
        create,
        QStringLiteral("INSERT INTO %1 (boxid,%2) SELECT boxid,%3 FROM %4;").arg(copy, joined, joined, table),
        QStringLiteral("DROP TABLE %1;").arg(table),
        QStringLiteral("ALTER TABLE %1 RENAME TO %2;").arg(copy, table),
    };
    QSqlQuery query(db);
    bool ok = true;
    // Every statement runs even after one fails; no transaction is opened here, so the caller's
    // transaction decides whether partial work stays.
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            qCCritical(lcSqliteDb, "Query %s failed: %s", qUtf8Printable(statement),
                       qUtf8Printable(query.lastError().text()));
            ok = false;
        }
    }
    return ok;
}
