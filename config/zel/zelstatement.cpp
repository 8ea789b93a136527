#include "config/zel/zelstatement_p.h"

// What both ways of reading share: the direct reads on the driver's SQLite
// (zelstatement_direct.cpp) and the reads through the query (zelstatement_query.cpp).

namespace {

thread_local int readScopeDepth = 0;

} // namespace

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
