/*
 * Keeps the settings table of the store. It creates and upgrades the table, reads one module's
 * rows into ConfigValues, drops module rows that a common row shadows, and writes values back. A
 * load calls beginLoad first. read and relocateCommonSettings then run inside the BEGIN IMMEDIATE
 * transaction it opens, and only save or abandonLoad ends that transaction, by commit or rollback.
 * Each write goes through writeSetting, which looks the row up with a prepared select and then
 * updates or inserts it through execWrite. update writes a single setting with statements of its
 * own and leaves the load's flag untouched.
 */
#include "config/configrows.h"

#include "config/config.h"
#include "config/config_p.h"
#include "config/configsavestatements.h"
#include "config/configvalues.h"
#include "config/vxsqldatabase.h"

#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

using ConfigText::commonModule;
using ConfigText::infoEnabled;
using ConfigText::shown;

ConfigRows::ConfigRows(VxSqlDatabase &store)
    : store(store)
{ }

bool ConfigRows::createTables()
{
    QSqlQuery query(store.database());
    // The primary key (key, moduleKey) gives each module one row per key, and the same key under
    // 'common' is a separate row. 'if not exists' lets repeated calls succeed without touching a
    // table that is already there.
    return query.exec(QStringLiteral(
        "CREATE TABLE if not exists settings  (key TEXT not null, value TEXT, defaultvalue TEXT, minvalue "
        "TEXT, "
        "maxvalue TEXT, label TEXT, synced INTEGER, lastmodifieddate TEXT, type INTEGER default 0, editmode "
        "INTEGER default 0, description TEXT, possiblevalues TEXT, source TEXT,sectionKey TEXT, sectionName "
        "TEXT, moduleKey TEXT not null, moduleName TEXT, moduleDescription TEXT, PRIMARY KEY(key, "
        "moduleKey));"));
}

bool ConfigRows::upgradeToVersion3()
{
    QSqlQuery query(store.database());
    // ALTER TABLE ADD COLUMN fails when the column already exists, so this succeeds only once for
    // a table; existing rows get accessmode 0.
    return query.exec(QStringLiteral("ALTER TABLE settings ADD COLUMN accessmode INTEGER default 0"));
}

// Rewrites every stored timestamp as UTC in ISO form with milliseconds. An empty or unparsable
// timestamp is left as it stands.
bool ConfigRows::upgradeToVersion4()
{
    QSqlQuery query(store.database());
    if (!query.exec(QStringLiteral("SELECT key, moduleKey, lastmodifieddate FROM settings")))
        return false;
    // Rows are collected first and written only after the select is finished, so no update runs
    // while the select still walks the same table.
    QMap<QPair<QString, QString>, QString> converted;
    while (query.next()) {
        const QString text = query.value(2).toString();
        if (text.isEmpty())
            continue;
        // A text with an offset is shifted to UTC; a text without one is taken as local time and
        // then converted.
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
        if (time.isValid())
            converted.insert({ query.value(0).toString(), query.value(1).toString() },
                             time.toString(Qt::ISODateWithMs));
    }
    query.finish();
    QSqlQuery update(store.database());
    if (!update.prepare(QStringLiteral("UPDATE settings SET lastmodifieddate = :lastmodifieddate WHERE key = "
                                       ":key AND moduleKey = :moduleKey")))
        return false;
    for (auto it = converted.constBegin(); it != converted.constEnd(); ++it) {
        update.bindValue(QStringLiteral(":lastmodifieddate"), it.value());
        update.bindValue(QStringLiteral(":key"), it.key().first);
        update.bindValue(QStringLiteral(":moduleKey"), it.key().second);
        // The first failed update ends the upgrade with false; rows updated before it keep their
        // new text.
        if (!update.exec()) {
            qCCritical(lcConfig, "Could not update timestamp to UTC for setting %s - %s",
                       qUtf8Printable(it.key().second), qUtf8Printable(it.key().first));
            return false;
        }
    }
    return true;
}

// Reading, relocating, importing and saving are one write transaction: a tool that starts
// meanwhile waits for it, and the save compares with what this transaction read.
void ConfigRows::beginLoad() { writeTransactionOpen = store.isWritable() && beginWriteTransaction(); }

void ConfigRows::abandonLoad()
{
    // std::exchange clears the flag and returns its old value. The rollback therefore runs only
    // when beginLoad opened a transaction, and a second call does nothing.
    if (std::exchange(writeTransactionOpen, false))
        store.rollback();
}

// BEGIN IMMEDIATE takes the write lock at once, waiting under the busy timeout for another writer;
// a deferred BEGIN would fail at its first write while another connection writes.
bool ConfigRows::beginWriteTransaction()
{
    QSqlQuery query(store.database());
    return query.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

// Each row overwrites the value already held for its key. Rows therefore win over defaults and
// over files used earlier, and a later read overrides an earlier one for the same key. An empty
// result only warns and still returns true, which leaves the defaults in place.
bool ConfigRows::read(const QString &module, const char *kind, ConfigValues &values)
{
    QSqlQuery query(store.database());
    query.prepare(QStringLiteral("SELECT key, value FROM settings WHERE moduleKey = :module"));
    query.bindValue(QStringLiteral(":module"), module);
    if (!query.exec()) {
        qCCritical(lcConfig, "Could not (re-)load %ssettings from config", kind);
        return false;
    }
    bool any = false;
    while (query.next()) {
        any = true;
        const QString key = query.value(0).toString();
        qCDebug(lcConfig, "Reading %ssetting %s, value %s", kind, qUtf8Printable(key),
                qUtf8Printable(shown(key, query.value(1).toString())));
        values.insert(key, query.value(1));
    }
    if (!any)
        qCWarning(lcConfig, "Settings table is empty. Using defaults.");
    return true;
}

// Deletes the module's rows whose key also exists under 'common', so the common row stays as the
// only copy. For example, if both a module and 'common' hold SERVER, the module's row goes. Keys
// that 'common' lacks stay with the module.
bool ConfigRows::relocateCommonSettings(const QString &module)
{
    QSqlQuery query(store.database());
    query.prepare(QStringLiteral("DELETE FROM settings WHERE moduleKey = :module AND key IN "
                                 "(SELECT key FROM settings WHERE moduleKey = 'common')"));
    query.bindValue(QStringLiteral(":module"), module);
    return query.exec();
}

bool ConfigRows::save(ConfigValues &values)
{
    // The flag is cleared at once, so the transaction counts as ended on every path below. A store
    // that cannot be written rolls back; a save with no open transaction fails without a rollback;
    // a failed write or commit rolls back.
    const bool inTransaction = std::exchange(writeTransactionOpen, false);
    if (!store.isWritable()) {
        qCCritical(lcConfig, "Won't save settings to non-writeable database");
        if (inTransaction)
            store.rollback();
        return false;
    }
    if (!inTransaction) {
        qCCritical(lcConfig, "Could not start transaction to save config to db");
        return false;
    }
    ConfigSaveStatements statements(store.database());
    const bool saved = saveValues(statements, values);
    // The commit is tried only when every write succeeded, and write-only values are dropped only
    // after it succeeds, so a failed save keeps them for the next one.
    if (saved && store.commit()) {
        values.clearWriteOnly();
        return true;
    }
    // Only a failed prepare is reported here; execWrite has already logged a failed exec.
    if (statements.failed())
        statements.reportFailure();
    qCCritical(lcConfig, "Unable to save config to db");
    store.rollback();
    return false;
}

// Every entry is attempted after a failed write; a statement that cannot be prepared ends the save.
bool ConfigRows::saveValues(ConfigSaveStatements &statements, const ConfigValues &values)
{
    bool ok = true;
    values.visit([&](const QString &tool, const QString &key, const QVariant &value, bool writeOnly) {
        const QString text = value.toString();
        if (writeOnly)
            qCDebug(lcConfig) << "write only key: " << key;
        else
            qCDebug(lcConfig).noquote() << QStringLiteral("saving to config: key: ") + key
                    + QStringLiteral(" value: ") + shown(key, text);
        // writeSetting comes before && ok so that one failed entry does not skip the writes of the
        // entries after it.
        ok = writeSetting(statements, key, text, tool) && ok;
        // Returning false stops visit once a statement could not be prepared, since every later
        // entry would need it too.
        return !statements.failed();
    });
    return ok && !statements.failed();
}

bool ConfigRows::update(QString key, QString value, QString tool)
{
    // Uses fresh statements and reports a prepare failure itself, because no save follows that
    // would report it.
    ConfigSaveStatements statements(store.database());
    const bool written = writeSetting(statements, std::move(key), std::move(value), std::move(tool));
    if (statements.failed())
        statements.reportFailure();
    return written;
}

bool ConfigRows::writeSetting(ConfigSaveStatements &statements, QString key, QString value, QString tool)
{
    // A common key is always stored under 'common', whichever tool passes it.
    if (tool != commonModule && ConfigValues::isCommonKey(key))
        tool = commonModule;
    qCDebug(lcConfig).noquote() << QStringLiteral("updateDbSetting: ") + key + QStringLiteral(" - ")
            + shown(key, value) + QStringLiteral(" - ") + tool;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QSqlQuery *select = statements.bound(ConfigSaveStatements::Select, tool, key);
    if (!select)
        return false;
    // A failed select is treated like a missing row, so the insert is tried.
    if (!select->exec() || !select->next()) {
        select->finish();
        return insertSetting(statements, key, value, tool);
    }
    const QString stored = select->value(0).toString();
    const int type = select->value(1).toInt();
    select->finish();
    // An unchanged value writes nothing, so lastmodifieddate and synced keep their values.
    if (value == stored)
        return true;
    // For a type 2 row, '1' and '0' are stored as 'true' and 'false'; for example, '0' over a
    // stored 'true' is written as 'false'.
    if (type == 2 && value == QLatin1String("1"))
        value = QStringLiteral("true");
    else if (type == 2 && value == QLatin1String("0"))
        value = QStringLiteral("false");
    return execWrite(statements.bound(ConfigSaveStatements::Update, tool, key, value, now), "Error updating",
                     "Updated config setting", key, value);
}

bool ConfigRows::insertSetting(ConfigSaveStatements &statements, const QString &key, const QString &value,
                               const QString &tool)
{
    qCDebug(lcConfig, "HAVE TO INSERT!");
    // The insert binds an empty text to :now, so a new row gets an empty lastmodifieddate and
    // synced 0.
    return execWrite(
        statements.bound(ConfigSaveStatements::Insert, tool, key, value, QString::fromLatin1("")),
        "Error inserting", "Added missing setting", key, value);
}

// failure and success begin the log line of each outcome; a statement not prepared fails silently,
// the save reports it.
bool ConfigRows::execWrite(QSqlQuery *query, const char *failure, const char *success, const QString &key,
                           const QString &value)
{
    // Null means bound() could not prepare the statement; the statements object has already
    // recorded why.
    if (!query)
        return false;
    if (!query->exec()) {
        qCWarning(lcConfig, "%s %s = %s, %s", failure, qUtf8Printable(key), qUtf8Printable(shown(key, value)),
                  qUtf8Printable(query->lastError().text()));
        return false;
    }
    if (infoEnabled())
        qCInfo(lcConfig, "%s %s = %s", success, qUtf8Printable(key), qUtf8Printable(shown(key, value)));
    return true;
}

// Reads the row straight from the table rather than from the loaded values, so it sees what the
// module last saved. A failed query returns an invalid QVariant without a warning; a missing row
// warns first.
QVariant ConfigRows::value(const QString &module, const QString &key)
{
    QSqlQuery query(store.database());
    query.prepare(QStringLiteral("SELECT value FROM settings WHERE moduleKey = :module AND key = :key"));
    query.bindValue(QStringLiteral(":module"), module);
    query.bindValue(QStringLiteral(":key"), key);
    if (!query.exec())
        return QVariant();
    if (query.next())
        return query.value(0);
    qCWarning(lcConfig, "Trying to get unknown setting '%s' for module '%s'", qUtf8Printable(key),
              qUtf8Printable(module));
    return QVariant();
}
