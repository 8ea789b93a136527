#include "config/zel/zelstatementcache_p.h"

#include <QHash>
#include <QSqlError>
#include <QSqlResult>

namespace ZelStatementCache {

namespace {

// Bounds the cache for callers that build many distinct texts (IN lists of
// varying length).
constexpr int maxCachedStatements = 256;

// Keyed by the text alone: a thread has one connection per store, and a query
// prepared on another connection fails the driver check below.
QHash<QString, std::shared_ptr<QSqlQuery>> &statementCache()
{
    // thread_local: a connection is used only on the thread that registered it.
    thread_local QHash<QString, std::shared_ptr<QSqlQuery>> cache;
    return cache;
}

// Removing a connection destroys its driver: a cached query then has no handle
// left, even when a new connection of the same name came up since.
bool stillPrepared(const QSqlQuery &query, const QSqlDatabase &db)
{
    return query.driver() == db.driver() && statementHandle(query) != nullptr;
}

std::shared_ptr<QSqlQuery> prepared(const QSqlDatabase &db, const QString &text)
{
    auto query = std::make_shared<QSqlQuery>(db);
    query->setForwardOnly(true);
    query->prepare(text);
    return query;
}

} // namespace

sqlite3_stmt *statementHandle(const QSqlQuery &query)
{
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

std::shared_ptr<QSqlQuery> query(const QSqlDatabase &db, const QString &text)
{
    // Nothing to cache on a closed connection: preparing fails and the caller reports the failed execution.
    if (!db.isOpen())
        return prepared(db, text);
    QHash<QString, std::shared_ptr<QSqlQuery>> &cache = statementCache();
    auto it = cache.find(text);
    // One still being read by an outer statement of the same text must not be reset under it.
    const bool inUse = it != cache.end() && it->use_count() > 1;
    if (it != cache.end() && !inUse && stillPrepared(**it, db))
        return *it;
    std::shared_ptr<QSqlQuery> query = prepared(db, text);
    if (inUse)
        return query;
    if (cache.size() >= maxCachedStatements)
        cache.clear();
    if (query->lastError().type() == QSqlError::NoError)
        cache.insert(text, query);
    return query;
}

} // namespace ZelStatementCache
