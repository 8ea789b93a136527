#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>

// The rows of a prepared statement read straight from the SQLite under Qt's driver, where
// the build shares it (zelstatement_direct.cpp), each value as the driver would have
// handed it over and converted it.
class ZelDirectRows
{
public:
    virtual ~ZelDirectRows();

    // Null where the build reads through the query, or where the statement did not
    // prepare: the query then reports the failure itself.
    static std::unique_ptr<ZelDirectRows> over(const QSqlQuery &query);

    virtual void bind(const char *placeholder, int value) = 0;
    virtual void bind(const char *placeholder, const QString &value) = 0;
    virtual bool exec() = 0;
    virtual bool next() = 0;
    virtual QSqlError lastError() const = 0;
    virtual QVariant value(int column) const = 0;
    virtual int intValue(int column) const = 0;
    virtual qlonglong longLongValue(int column) const = 0;
    virtual qulonglong uLongLongValue(int column) const = 0;
    virtual QString stringValue(int column) const = 0;
    virtual QDateTime dateTimeValue(int column) const = 0;
};

// A statement prepared once per thread and connection and re-executed by every
// later call with the same text. Qt SQL prepares it and owns it, so closing or
// removing the connection finalises it as any other query. Its rows are read
// through the query, or, where the build steps the driver's statements itself
// (zelstatement_direct.cpp), through SQLite's statement handle, every value coming
// out as Qt's driver would have handed it over and converted it. The statement is
// reset when the object goes, so a cached one never holds the database's read lock
// between calls.
class ZelStatement
{
public:
    ZelStatement(const QSqlDatabase &db, const QString &text);
    ~ZelStatement();
    ZelStatement(const ZelStatement &) = delete;
    ZelStatement &operator=(const ZelStatement &) = delete;

    // Placeholders bind as Qt binds these types: a null text as NULL.
    void bind(const char *placeholder, int value);
    void bind(const char *placeholder, const QString &value);
    void bind(const char *placeholder, const QVariant &value);
    // The box id, unless it is null and the statement tests for IS NULL instead.
    void bindBox(const QString &boxid);

    bool exec();
    bool next();
    QSqlError lastError() const;

    QVariant value(int column) const;
    int intValue(int column) const;
    qlonglong longLongValue(int column) const;
    qulonglong uLongLongValue(int column) const;
    QString stringValue(int column) const;
    QDateTime dateTimeValue(int column) const;

private:
    std::shared_ptr<QSqlQuery> m_query;
    // Null where the rows are read through the query.
    std::unique_ptr<ZelDirectRows> m_direct;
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
