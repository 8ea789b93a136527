#include "config/zel/zelstatement_p.h"

#include "config/zel/zeldatetimecache_p.h"
#include "config/zel/zelstatementcache_p.h"

#include <QCoreApplication>
#include <QVarLengthArray>

#include <sqlite3.h>

namespace {

// Steps the statement that Qt's driver prepared on the program's own SQLite.
class Direct final : public ZelDirectRows
{
public:
    explicit Direct(sqlite3_stmt *stmt)
        : m_stmt(stmt)
    { }
    ~Direct() override { sqlite3_reset(m_stmt); }
    Direct(const Direct &) = delete;
    Direct &operator=(const Direct &) = delete;

    void bind(const char *placeholder, int value) override;
    void bind(const char *placeholder, const QString &value) override;
    bool exec() override;
    bool next() override;
    QSqlError lastError() const override { return m_error; }

    QVariant value(int column) const override { return value(column, cell(column)); }
    int intValue(int column) const override { return integerValue<int>(column, &QVariant::toInt); }
    qlonglong longLongValue(int column) const override
    {
        return integerValue<qlonglong>(column, &QVariant::toLongLong);
    }
    qulonglong uLongLongValue(int column) const override
    {
        return integerValue<qulonglong>(column, &QVariant::toULongLong);
    }
    QString stringValue(int column) const override;
    QDateTime dateTimeValue(int column) const override;

private:
    sqlite3_value *cell(int column) const;
    QVariant value(int column, sqlite3_value *cell) const;
    template<typename Integer>
    Integer integerValue(int column, Integer (QVariant::*convert)(bool *) const) const;
    bool asciiText(sqlite3_value *cell, const char **bytes, int *size) const;
    QString text(int column, sqlite3_value *cell) const;
    QString sharedText(int column, const char *bytes, int size) const;
    void fail(int result);

    sqlite3_stmt *m_stmt;
    QSqlError m_error;
    // Taken at the first date-time read, so the zone is checked once per statement.
    mutable ZelDateTimeCache *m_dateTimes = nullptr;
    // The ASCII text each column read last, by column.
    mutable QVarLengthArray<QString, 12> m_lastTexts;
    bool m_rowPending = false;
    bool m_onRow = false;
};

void Direct::bind(const char *placeholder, int value)
{
    sqlite3_bind_int(m_stmt, sqlite3_bind_parameter_index(m_stmt, placeholder), value);
}

void Direct::bind(const char *placeholder, const QString &value)
{
    const int index = sqlite3_bind_parameter_index(m_stmt, placeholder);
    if (value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    // The file holds UTF-8: a text bound as UTF-16 would be converted by SQLite to compare it.
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool Direct::exec()
{
    const int result = sqlite3_step(m_stmt);
    if (result == SQLITE_ROW || result == SQLITE_DONE) {
        m_rowPending = result == SQLITE_ROW;
        return true;
    }
    fail(result);
    return false;
}

bool Direct::next()
{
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

// The error Qt's driver reports for a failed step.
void Direct::fail(int result)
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
sqlite3_value *Direct::cell(int column) const { return sqlite3_column_value(m_stmt, column); }

bool Direct::asciiText(sqlite3_value *cell, const char **bytes, int *size) const
{
    *bytes = reinterpret_cast<const char *>(sqlite3_value_text(cell));
    *size = sqlite3_value_bytes(cell);
    return QtPrivate::isAscii(QLatin1StringView(*bytes, *size));
}

// Rows often repeat a text of the row before, a directory or an extension: that
// text shares the string read then instead of building its own.
QString Direct::sharedText(int column, const char *bytes, int size) const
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
QString Direct::text(int column, sqlite3_value *cell) const
{
    const char *bytes = nullptr;
    int size = 0;
    if (asciiText(cell, &bytes, &size))
        return sharedText(column, bytes, size);
    const auto *characters = static_cast<const QChar *>(sqlite3_value_text16(cell));
    return QString(characters, sqlite3_value_bytes16(cell) / qsizetype(sizeof(QChar)));
}

// The value Qt's driver reads from the column: a NULL as a null text.
QVariant Direct::value(int column, sqlite3_value *cell) const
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
Integer Direct::integerValue(int column, Integer (QVariant::*convert)(bool *) const) const
{
    sqlite3_value *const read = cell(column);
    if (sqlite3_value_type(read) == SQLITE_INTEGER)
        return static_cast<Integer>(sqlite3_value_int64(read));
    return (value(column, read).*convert)(nullptr);
}

QString Direct::stringValue(int column) const
{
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

QDateTime Direct::dateTimeValue(int column) const
{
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

} // namespace

std::unique_ptr<ZelDirectRows> ZelDirectRows::over(const QSqlQuery &query)
{
    sqlite3_stmt *stmt = ZelStatementCache::statementHandle(query);
    return stmt ? std::make_unique<Direct>(stmt) : nullptr;
}
