/*
 * Forwards every operation of a ZelStatement to its direct SQLite reader when ZelDirectRows::over
 * made one, and otherwise to the cached QSqlQuery. It also keeps one read savepoint per thread,
 * opened by the outermost ZelReadScope and released when that scope ends.
 */
#include "config/zel/zelstatement_p.h"

#include "config/zel/zelstatementcache_p.h"

// What both ways of reading share; the direct one keeps to its own file
// (zelstatement_direct.cpp), which the readers of the records never see.

ZelDirectRows::~ZelDirectRows() = default;

namespace {

// Counts the live ZelReadScope objects on this thread; only the one that raises it from 0 opens a
// savepoint.
thread_local int readScopeDepth = 0;

} // namespace

// m_query is declared before m_direct, so it is already set when the direct reader is made over
// it.
ZelStatement::ZelStatement(const QSqlDatabase &db, const QString &text)
    : m_query(ZelStatementCache::query(db, text))
    , m_direct(ZelDirectRows::over(*m_query))
{ }

ZelStatement::~ZelStatement()
{
    // The direct reader resets the statement itself.
    if (!m_direct)
        m_query->finish();
}

void ZelStatement::bind(const char *placeholder, int value)
{
    if (m_direct)
        m_direct->bind(placeholder, value);
    else
        m_query->bindValue(QLatin1String(placeholder), value);
}

void ZelStatement::bind(const char *placeholder, const QString &value)
{
    if (m_direct)
        m_direct->bind(placeholder, value);
    else
        m_query->bindValue(QLatin1String(placeholder), value);
}

// Only an Int is bound as an integer; any other type is bound as its text, so a qlonglong 5 is
// bound as the text "5".
void ZelStatement::bind(const char *placeholder, const QVariant &value)
{
    if (value.typeId() == QMetaType::Int)
        bind(placeholder, value.toInt());
    else
        bind(placeholder, value.toString());
}

void ZelStatement::bindBox(const QString &boxid)
{
    if (!boxid.isNull())
        bind(":boxid", boxid);
}

bool ZelStatement::exec() { return m_direct ? m_direct->exec() : m_query->exec(); }

bool ZelStatement::next() { return m_direct ? m_direct->next() : m_query->next(); }

QSqlError ZelStatement::lastError() const { return m_direct ? m_direct->lastError() : m_query->lastError(); }

QVariant ZelStatement::value(int column) const
{
    return m_direct ? m_direct->value(column) : m_query->value(column);
}

int ZelStatement::intValue(int column) const
{
    return m_direct ? m_direct->intValue(column) : value(column).toInt();
}

qlonglong ZelStatement::longLongValue(int column) const
{
    return m_direct ? m_direct->longLongValue(column) : value(column).toLongLong();
}

qulonglong ZelStatement::uLongLongValue(int column) const
{
    return m_direct ? m_direct->uLongLongValue(column) : value(column).toULongLong();
}

QString ZelStatement::stringValue(int column) const
{
    return m_direct ? m_direct->stringValue(column) : value(column).toString();
}

QDateTime ZelStatement::dateTimeValue(int column) const
{
    return m_direct ? m_direct->dateTimeValue(column) : value(column).toDateTime();
}

ZelReadScope::ZelReadScope(const QSqlDatabase &db)
    : m_db(db)
{
    // The depth rises even when nothing starts, so the destructor's unconditional decrement stays
    // balanced.
    if (readScopeDepth++ > 0 || !m_db.isOpen())
        return;
    ZelStatement begin(m_db, QStringLiteral("SAVEPOINT zelread"));
    // A failed SAVEPOINT leaves m_started false, so the destructor issues no RELEASE for it.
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
