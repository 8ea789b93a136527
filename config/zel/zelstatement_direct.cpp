#include "config/zel/zelstatement_p.h"

#include "config/zel/zeldatetimecache_p.h"
#include "config/zel/zelstatementcache_p.h"

#include <QCoreApplication>

#include <sqlite3.h>

ZelStatement::ZelStatement(const QSqlDatabase &db, const QString &text)
    : m_query(ZelStatementCache::query(db, text))
    , m_stmt(ZelStatementCache::statementHandle(*m_query))
{ }

ZelStatement::~ZelStatement()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
    else
        m_query->finish();
}

void ZelStatement::bind(const char *placeholder, int value)
{
    if (!m_stmt) {
        m_query->bindValue(QLatin1String(placeholder), value);
        return;
    }
    sqlite3_bind_int(m_stmt, sqlite3_bind_parameter_index(m_stmt, placeholder), value);
}

void ZelStatement::bind(const char *placeholder, const QString &value)
{
    if (!m_stmt) {
        m_query->bindValue(QLatin1String(placeholder), value);
        return;
    }
    const int index = sqlite3_bind_parameter_index(m_stmt, placeholder);
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    // The file holds UTF-8: a text bound as UTF-16 would be converted by SQLite to compare it.
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool ZelStatement::exec()
{
    if (!m_stmt)
        return m_query->exec();
    const int result = sqlite3_step(m_stmt);
    if (result == SQLITE_ROW || result == SQLITE_DONE) {
        m_rowPending = result == SQLITE_ROW;
        return true;
    }
    fail(result);
    return false;
}

bool ZelStatement::next()
{
    if (!m_stmt)
        return m_query->next();
    if (m_rowPending) {
        m_rowPending = false;
        m_onRow = true;
        return true;
    }
    if (!m_onRow)
        return false;
    const int result = sqlite3_step(m_stmt);
    if (result == SQLITE_ROW)
        return true;
    m_onRow = false;
    if (result != SQLITE_DONE)
        fail(result);
    return false;
}

QSqlError ZelStatement::lastError() const { return m_stmt ? m_error : m_query->lastError(); }

// The error Qt's driver reports for a failed step.
void ZelStatement::fail(int result)
{
    m_rowPending = m_onRow = false;
    const int code = result == SQLITE_ERROR ? sqlite3_reset(m_stmt) : result;
    const auto *message = static_cast<const QChar *>(sqlite3_errmsg16(sqlite3_db_handle(m_stmt)));
    m_error = QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"), QString(message),
                        QSqlError::ConnectionError, QString::number(code));
    sqlite3_reset(m_stmt);
}

// The column's value, read with SQLite's value functions once: a connection
// serves only the thread that opened it, so none of its reads needs the locking
// that each of the column functions goes through.
sqlite3_value *ZelStatement::cell(int column) const { return sqlite3_column_value(m_stmt, column); }

bool ZelStatement::asciiText(sqlite3_value *cell, const char **bytes, int *size) const
{
    *bytes = reinterpret_cast<const char *>(sqlite3_value_text(cell));
    *size = sqlite3_value_bytes(cell);
    return QtPrivate::isAscii(QLatin1StringView(*bytes, *size));
}

// Rows often repeat a text of the row before, a directory or an extension: that
// text shares the string read then instead of building its own.
QString ZelStatement::sharedText(int column, const char *bytes, int size) const
{
    if (column >= m_lastTexts.size())
        m_lastTexts.resize(column + 1);
    QString &last = m_lastTexts[column];
    if (last.isNull() || QLatin1StringView(bytes, size) != last)
        last = QString::fromLatin1(bytes, size);
    return last;
}

// ASCII text reads as Latin-1 without SQLite's conversion to UTF-16; any other
// goes through that conversion, as the driver reads it.
QString ZelStatement::text(int column, sqlite3_value *cell) const
{
    const char *bytes = nullptr;
    int size = 0;
    if (asciiText(cell, &bytes, &size))
        return sharedText(column, bytes, size);
    const auto *characters = static_cast<const QChar *>(sqlite3_value_text16(cell));
    return QString(characters, sqlite3_value_bytes16(cell) / qsizetype(sizeof(QChar)));
}

QVariant ZelStatement::value(int column) const
{
    if (!m_stmt)
        return m_query->value(column);
    return value(column, cell(column));
}

// The value Qt's driver reads from the column: a NULL as a null text.
QVariant ZelStatement::value(int column, sqlite3_value *cell) const
{
    switch (sqlite3_value_type(cell)) {
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_value_blob(cell)), sqlite3_value_bytes(cell));
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_value_int64(cell));
    case SQLITE_FLOAT:
        return sqlite3_value_double(cell);
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default:
        return text(column, cell);
    }
}

// The typed readers below take the common storage class directly and give every
// other one to the conversion of the value Qt would have read.

// An integer stored as one converts as the driver's qlonglong would: truncated or wrapped.
template<typename Integer>
Integer ZelStatement::integerValue(int column, Integer (QVariant::*convert)(bool *) const) const
{
    if (!m_stmt)
        return (value(column).*convert)(nullptr);
    sqlite3_value *const read = cell(column);
    if (sqlite3_value_type(read) == SQLITE_INTEGER)
        return static_cast<Integer>(sqlite3_value_int64(read));
    return (value(column, read).*convert)(nullptr);
}

int ZelStatement::intValue(int column) const { return integerValue<int>(column, &QVariant::toInt); }

qlonglong ZelStatement::longLongValue(int column) const
{
    return integerValue<qlonglong>(column, &QVariant::toLongLong);
}

qulonglong ZelStatement::uLongLongValue(int column) const
{
    return integerValue<qulonglong>(column, &QVariant::toULongLong);
}

QString ZelStatement::stringValue(int column) const
{
    if (!m_stmt)
        return value(column).toString();
    sqlite3_value *const read = cell(column);
    switch (sqlite3_value_type(read)) {
    case SQLITE_TEXT:
        return text(column, read);
    case SQLITE_NULL:
        return QString();
    default:
        return value(column, read).toString();
    }
}

QDateTime ZelStatement::dateTimeValue(int column) const
{
    if (!m_stmt)
        return value(column).toDateTime();
    sqlite3_value *const read = cell(column);
    if (sqlite3_value_type(read) != SQLITE_TEXT)
        return value(column, read).toDateTime();
    if (!m_dateTimes)
        m_dateTimes = &ZelDateTimeCache::current();
    const char *bytes = nullptr;
    int size = 0;
    if (asciiText(read, &bytes, &size))
        return m_dateTimes->fromAscii(bytes, size);
    return m_dateTimes->fromText(text(column, read));
}
