#pragma once

#include <QString>

// The box scope of every data-connector query: a null box id selects rows of no
// box, any other one (the empty default box included) the rows of that box.
namespace ZelBox {

inline QString condition(const QString &boxid, const char *table = nullptr)
{
    const QString column = table ? QLatin1String(table) + QLatin1String(".boxid") : QStringLiteral("boxid");
    return boxid.isNull() ? column + QLatin1String(" IS NULL") : column + QLatin1String(" = :boxid");
}

} // namespace ZelBox
