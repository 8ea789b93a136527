/*
 * Holds one QSqlQuery per statement kind on the given connection and prepares each one on its
 * first use. The Kind value indexes queries, isPrepared and the statement texts alike. bound
 * returns the query with its parameters bound again for the next exec. A failed prepare is
 * remembered with its error text until reportFailure logs it.
 */
#include "config/configsavestatements.h"

#include "config/config.h"

#include <QSqlError>

ConfigSaveStatements::ConfigSaveStatements(const QSqlDatabase &db)
    : queries { QSqlQuery(db), QSqlQuery(db), QSqlQuery(db) }
{ }

QSqlQuery *ConfigSaveStatements::bound(Kind kind, const QString &tool, const QString &key,
                                       const QString &value, const QString &now)
{
    QSqlQuery *query = prepared(kind);
    if (!query)
        return nullptr;
    query->bindValue(QStringLiteral(":tool"), tool);
    query->bindValue(QStringLiteral(":key"), key);
    // The select has no :value or :now placeholder, so only tool and key are bound for it.
    if (kind != Select) {
        query->bindValue(QStringLiteral(":value"), value);
        query->bindValue(QStringLiteral(":now"), now);
    }
    return query;
}

void ConfigSaveStatements::reportFailure() const
{
    qCWarning(lcConfig, "Could not prepare statements to save config to db: %s", qUtf8Printable(failure));
}

QSqlQuery *ConfigSaveStatements::prepared(Kind kind)
{
    // The order of the texts must match Kind: Select, Update, Insert.
    static const char *const texts[] = {
        "SELECT value, type from settings where moduleKey = :tool and key = :key",
        "UPDATE settings SET value = :value, lastmodifieddate = :now, synced = 0 WHERE moduleKey = :tool "
        "AND key = :key",
        "INSERT into settings (moduleKey, key, value, lastmodifieddate, synced) VALUES (:tool, :key, "
        ":value, :now, 0)",
    };
    // isPrepared stays false after a failed prepare, so the next call tries again.
    if (!isPrepared[kind]) {
        if (!queries[kind].prepare(QString::fromLatin1(texts[kind]))) {
            failure = queries[kind].lastError().text();
            hasFailed = true;
            return nullptr;
        }
        isPrepared[kind] = true;
    }
    return &queries[kind];
}
