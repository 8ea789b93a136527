#pragma once

#include <QString>

#include <map>
#include <tuple>

// The box scope of every data-connector query: a null box id selects rows of no
// box, any other one (the empty default box included) the rows of that box.
namespace ZelBox {

inline QString condition(const QString &boxid, const char *table = nullptr)
{
    const QString column = table ? QLatin1String(table) + QLatin1String(".boxid") : QStringLiteral("boxid");
    return boxid.isNull() ? column + QLatin1String(" IS NULL") : column + QLatin1String(" = :boxid");
}

// The text of a fixed statement: head, the box condition on table's column
// (none: the plain column) and tail. Every part is a text of the program's own
// that lives as long as it does, so its address names it: each thread joins the
// parts once for each box condition and shares the text from then on.
inline QString statement(const char *head, const QString &boxid, const char *table = nullptr,
                         const char *tail = ";")
{
    using Key = std::tuple<const char *, const char *, const char *, bool>;
    thread_local std::map<Key, QString> texts;
    const Key key { head, table, tail, boxid.isNull() };
    auto found = texts.find(key);
    if (found == texts.end())
        found = texts.emplace(key, QLatin1String(head) + condition(boxid, table) + QLatin1String(tail)).first;
    return found->second;
}

} // namespace ZelBox
