#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <map>
#include <utility>

// The shape of the maps of one fixed set of keys, one map per row. Each map
// starts as a copy of one that holds every key with an empty value of its type:
// the copy takes over the tree as it stands, with no key compared and nothing
// rebalanced, and each value is then moved into the place made for it.
class ZelMapLayout
{
public:
    class Row;

    // The keys in ascending order, each with the type of its values. Literal
    // keys are shared by every map without being counted.
    ZelMapLayout(std::initializer_list<std::pair<QString, QMetaType>> keys)
    {
        for (const auto &[key, type] : keys)
            m_prototype.emplace_hint(m_prototype.end(), key, QVariant(type));
    }

    Row row() const;

private:
    std::map<QString, QVariant> m_prototype;
};

// One map of a layout, its values given in the order of the keys.
class ZelMapLayout::Row
{
public:
    explicit Row(const std::map<QString, QVariant> &prototype)
        : m_map(prototype)
        , m_next(m_map.begin())
    { }
    // The next value's place points into the map.
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;

    // A value of another type than the key's is stored as it is, only not in place.
    template<typename T> Row &add(const char *key, T &&value)
    {
        Q_ASSERT(m_next != m_map.end() && m_next->first == QLatin1String(key));
        Q_UNUSED(key);
        (m_next++)->second.setValue(std::forward<T>(value));
        return *this;
    }

    QVariantMap take()
    {
        Q_ASSERT(m_next == m_map.end());
        return QVariantMap(std::move(m_map));
    }

private:
    std::map<QString, QVariant> m_map;
    std::map<QString, QVariant>::iterator m_next;
};

inline ZelMapLayout::Row ZelMapLayout::row() const { return Row(m_prototype); }
