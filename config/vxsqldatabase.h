#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QRecursiveMutex;

Q_DECLARE_LOGGING_CATEGORY(lcSqliteDb)

// Base of every SQLite store: one Qt SQL connection per store name and thread,
// the access check, the permission repair and the schema upgrades.
// Stores derive from QObject first and from this class second.
class VxSqlDatabase
{
public:
    struct ThreadState
    {
        bool accessChecked = false;
        bool writable = false;
        bool openFailed = false;
    };

    VxSqlDatabase();
    virtual ~VxSqlDatabase();

    void open();
    // Opens the thread's connection when none is registered yet.
    QSqlDatabase database();
    // Never opens: the thread's connection as it is, registered unopened if needed.
    QSqlDatabase database() const;
    bool transaction();
    bool commit();
    bool rollback();
    bool isOpen() const;
    bool isWritable() const;
    void removeConnection();
    QSqlDatabase connection() const;
    QString connectionName() const;

    static QString defaultBoxId();
    static bool rewriteTableWithBoxId(QSqlDatabase &db, const QString &table, const QStringList &columns,
                                      const QStringList &types, const QString &primaryKey,
                                      const QString &extraConstraints);

    // The virtual operations follow in slot order.
protected:
    virtual void beforeOpen();
    virtual QString name() const = 0;
    virtual QString fileBaseName() const = 0;
    virtual bool createTables() = 0;
    virtual int targetVersion() = 0;

public:
    virtual bool tableExists(QSqlDatabase &db, const QString &table);

protected:
    // Runs once a connection has opened and its schema is current; outside any transaction.
    virtual void afterOpen();

    // Gives the regular file under path (a native path) the bits 0644 it lacks; a link or any
    // other object there is left alone. The data tree is writable by every local user.
    static void fixFilePermissions(const QString &path);

    QMap<int, std::function<bool()>> upgradeSteps;
    bool keepConnectionOnFailure = false;
    bool retryFailedOpen = true;

private:
    ThreadState *localState() const;
    void ensureOpen();
    bool openAndCheckVersion(QSqlDatabase &db, bool usable);
    bool checkAndUpdateVersion();
    bool createInitialVersion(QSqlDatabase &db);
    int runUpgradeSteps(int current, int target);
    bool finishUpgrade(QSqlDatabase &db, int failedVersion, bool versionWritten, int target);

    QRecursiveMutex *mutex;
    // Keys the per-thread records: an address may be reused by a later store, a serial is not.
    const quint64 serial;
};
