#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

// A statement prepared once per thread and connection and re-executed by every
// later call with the same text. The result is released when the object goes,
// so a cached statement never holds the database's read lock between calls.
class ZelStatement
{
public:
    ZelStatement(const QSqlDatabase &db, const QString &text);
    ~ZelStatement();
    ZelStatement(const ZelStatement &) = delete;
    ZelStatement &operator=(const ZelStatement &) = delete;

    QSqlQuery &query() { return *m_query; }
    bool exec() { return m_query->exec(); }

private:
    std::shared_ptr<QSqlQuery> m_query;
};

// Runs the statements of one composite query inside one read transaction, so
// the many sub-queries share one lock instead of taking one each. Nested scopes
// and closed connections do nothing; a savepoint also nests inside a caller's
// own transaction.
class ZelReadScope
{
public:
    explicit ZelReadScope(const QSqlDatabase &db);
    ~ZelReadScope();
    ZelReadScope(const ZelReadScope &) = delete;
    ZelReadScope &operator=(const ZelReadScope &) = delete;

private:
    QSqlDatabase m_db;
    bool m_started = false;
};
