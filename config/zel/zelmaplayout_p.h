#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <utility>

// The shape of the maps of one fixed set of keys, one map per row. The first map
// is built key by key and leaves its tree behind, each value emptied to one of
// its type; every later one starts as a copy of that tree, which takes it over
// as it stands, with no key compared and nothing rebalanced, and each value is
// then moved into the place made for it. A layout serves one thread.
class ZelMapLayout
{
public:
    class Row;

    Row row();

private:
    std::map<QString, QVariant> m_prototype;
};

// One map of a layout, its values given in ascending order of their keys.
class ZelMapLayout::Row
{
public:
    explicit Row(ZelMapLayout &layout)
        : m_layout(layout)
        , m_map(layout.m_prototype)
        , m_next(m_map.begin())
    { }
    // The next value's place points into the map.
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;

    // The key is a literal: every map shares it without counting it.
    template<typename T> Row &add(QStringView key, T &&value)
    {
        if (m_layout.m_prototype.empty()) {
            m_map.emplace_hint(m_map.end(), QString::fromRawData(key.data(), key.size()),
                               QVariant::fromValue(std::forward<T>(value)));
            return *this;
        }
        Q_ASSERT(m_next != m_map.end() && m_next->first == key);
        // A value of another type than the first map's is stored as it is, only not in place.
        (m_next++)->second.setValue(std::forward<T>(value));
        return *this;
    }

    QVariantMap take()
    {
        if (m_layout.m_prototype.empty()) {
            m_layout.m_prototype = m_map;
            for (auto &[key, value] : m_layout.m_prototype)
                value = QVariant(value.metaType());
        }
        Q_ASSERT(m_next == m_map.end());
        return QVariantMap(std::move(m_map));
    }

private:
    ZelMapLayout &m_layout;
    std::map<QString, QVariant> m_map;
    std::map<QString, QVariant>::iterator m_next;
};

inline ZelMapLayout::Row ZelMapLayout::row() { return Row(*this); }
