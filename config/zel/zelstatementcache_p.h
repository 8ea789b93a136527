#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

struct sqlite3_stmt;

// The statements of the data-connector store, prepared by Qt's driver once per thread and text
// and handed out again while their connection lives.
namespace ZelStatementCache {

// A forward-only query of text prepared on db: the cached one when it is still prepared and
// not in use by an outer reader, else a new one.
std::shared_ptr<QSqlQuery> query(const QSqlDatabase &db, const QString &text);

// SQLite's statement under a prepared query; null once the driver finalised it (closing a
// connection finalises every statement prepared on it). Only the pointer is read here.
sqlite3_stmt *statementHandle(const QSqlQuery &query);

} // namespace ZelStatementCache
