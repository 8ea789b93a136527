#pragma once

#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class CustomConfig;

// The values a tool has loaded (defaults, files and its rows), the write-only values of other
// modules, and the typed reading of the loaded ones under the store's lock.
class ConfigValues
{
public:
    // (module, key, value, write-only); false ends the walk.
    using Visitor = std::function<bool(const QString &, const QString &, const QVariant &, bool)>;

    explicit ConfigValues(QRecursiveMutex &mutex);

    const QString &module() const { return m_module; }
    void setModule(const QString &module) { m_module = module; }

    void setDefaults(CustomConfig *customConfig);
    void insert(const QString &key, const QVariant &value);
    // True when taken held any key; path names the file in the log.
    bool use(const QString &path, const QMap<QString, QVariant> &taken);
    bool visit(const Visitor &visitor) const;
    void clearWriteOnly();

    bool boxIdSet() const;
    static bool isCommonKey(const QString &key);

    QVariant variant(const QString &key) const;
    QString string(const QString &key) const;
    QStringList stringList(const QString &key) const;
    int integer(const QString &key) const;
    bool boolean(const QString &key) const;
    bool hasDebugLogLevel() const;
    bool isUninitialized() const;

    // A list setting's text holds its items separated by '|'.
    static QStringList listOf(const QVariant &value);

private:
    static bool isPlaceholderBoxId(const QString &boxId);
    std::optional<QVariant> loaded(const QString &key) const;

    QRecursiveMutex &mutex;
    QMap<QString, QVariant> values;
    QMap<QString, QMap<QString, QVariant>> writeOnlyValues;
    QString m_module;
};
