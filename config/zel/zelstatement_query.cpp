#include "config/zel/zelstatement_p.h"

#include "config/zel/zelstatementcache_p.h"

// Every read goes through Qt's driver, whose SQLite is not the program's to call.

ZelStatement::ZelStatement(const QSqlDatabase &db, const QString &text)
    : m_query(ZelStatementCache::query(db, text))
{ }

ZelStatement::~ZelStatement() { m_query->finish(); }

void ZelStatement::bind(const char *placeholder, int value)
{
    m_query->bindValue(QLatin1String(placeholder), value);
}

// A null text binds as NULL, as Qt binds it.
void ZelStatement::bind(const char *placeholder, const QString &value)
{
    m_query->bindValue(QLatin1String(placeholder), value);
}

bool ZelStatement::exec() { return m_query->exec(); }

bool ZelStatement::next() { return m_query->next(); }

QSqlError ZelStatement::lastError() const { return m_query->lastError(); }

QVariant ZelStatement::value(int column) const { return m_query->value(column); }

int ZelStatement::intValue(int column) const { return value(column).toInt(); }

qlonglong ZelStatement::longLongValue(int column) const { return value(column).toLongLong(); }

qulonglong ZelStatement::uLongLongValue(int column) const { return value(column).toULongLong(); }

QString ZelStatement::stringValue(int column) const { return value(column).toString(); }

QDateTime ZelStatement::dateTimeValue(int column) const { return value(column).toDateTime(); }
