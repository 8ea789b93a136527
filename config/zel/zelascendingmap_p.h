#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <utility>

// Builds a map from keys given in ascending order: each goes in at the end
// without a search for its place, and each value is moved in, not copied.
class ZelAscendingMap
{
public:
    ZelAscendingMap &add(const QString &key, QVariant value)
    {
        m_map.emplace_hint(m_map.end(), key, std::move(value));
        return *this;
    }
    QVariantMap take() { return QVariantMap(std::move(m_map)); }

private:
    std::map<QString, QVariant> m_map;
};
