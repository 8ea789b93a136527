#include "config/zel/zelstatement_p.h"

#include <QHash>
#include <QSqlError>
#include <QSqlResult>

namespace {

// Bounds the cache for callers that build many distinct texts (IN lists of
// varying length).
constexpr int maxCachedStatements = 256;

QHash<QString, std::shared_ptr<QSqlQuery>> &statementCache()
{
    // thread_local: a connection is used only on the thread that registered it.
    thread_local QHash<QString, std::shared_ptr<QSqlQuery>> cache;
    return cache;
}

thread_local int readScopeDepth = 0;

// Closing a connection finalises every statement prepared on it, and removing one
// destroys its driver: a cached query then has no handle left, even when a new
// connection of the same name and the same driver object came up since.
bool stillPrepared(const QSqlQuery &query, const QSqlDatabase &db)
{
    if (query.driver() != db.driver() || query.isActive())
        return false;
    const QVariant handle = query.result()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0
        && *static_cast<void *const *>(handle.constData()) != nullptr;
}

std::shared_ptr<QSqlQuery> prepared(const QSqlDatabase &db, const QString &text)
{
    auto query = std::make_shared<QSqlQuery>(db);
    query->setForwardOnly(true);
    query->prepare(text);
    return query;
}

} // namespace

ZelStatement::ZelStatement(const QSqlDatabase &db, const QString &text)
{
    if (!db.isOpen()) {
        // Nothing to cache: preparing fails and the caller reports the failed execution.
        m_query = prepared(db, text);
        return;
    }
    QHash<QString, std::shared_ptr<QSqlQuery>> &cache = statementCache();
    const QString key = db.connectionName() + QLatin1Char('\n') + text;
    auto it = cache.find(key);
    // A statement still being read by an outer query of the same text must not be reset under it.
    if (it != cache.end() && stillPrepared(**it, db)) {
        m_query = *it;
        return;
    }
    m_query = prepared(db, text);
    if (it != cache.end() && (*it)->isActive())
        return;
    if (cache.size() >= maxCachedStatements)
        cache.clear();
    if (m_query->lastError().type() == QSqlError::NoError)
        cache.insert(key, m_query);
}

ZelStatement::~ZelStatement() { m_query->finish(); }

ZelReadScope::ZelReadScope(const QSqlDatabase &db)
    : m_db(db)
{
    if (readScopeDepth++ > 0 || !m_db.isOpen())
        return;
    ZelStatement begin(m_db, QStringLiteral("SAVEPOINT zelread"));
    m_started = begin.exec();
}

ZelReadScope::~ZelReadScope()
{
    --readScopeDepth;
    if (!m_started)
        return;
    ZelStatement release(m_db, QStringLiteral("RELEASE zelread"));
    release.exec();
}
