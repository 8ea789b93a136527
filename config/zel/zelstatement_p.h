#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <memory>

class ZelDateTimeCache;
struct sqlite3_stmt;
struct sqlite3_value;

// A statement prepared once per thread and connection and re-executed by every
// later call with the same text. Qt SQL prepares it and owns it, so closing or
// removing the connection finalises it as any other query. Where Qt's driver runs
// on the program's own SQLite, the rows are read through SQLite's statement
// handle, and every value comes out as Qt's driver would have handed it over and
// converted it; elsewhere they are read through the query. The statement is reset
// when the object goes, so a cached one never holds the database's read lock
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
#if VX_SHARED_SQLITE
    sqlite3_value *cell(int column) const;
    QVariant value(int column, sqlite3_value *cell) const;
    template<typename Integer>
    Integer integerValue(int column, Integer (QVariant::*convert)(bool *) const) const;
    bool asciiText(sqlite3_value *cell, const char **bytes, int *size) const;
    QString text(int column, sqlite3_value *cell) const;
    QString sharedText(int column, const char *bytes, int size) const;
    void fail(int result);

    // Null when the statement did not prepare: the query then reports the failure itself.
    sqlite3_stmt *m_stmt = nullptr;
    QSqlError m_error;
    // Taken at the first date-time read, so the zone is checked once per statement.
    mutable ZelDateTimeCache *m_dateTimes = nullptr;
    // The ASCII text each column read last, by column.
    mutable QVarLengthArray<QString, 12> m_lastTexts;
    bool m_rowPending = false;
    bool m_onRow = false;
#endif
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
