/*
 * Holds a tool's loaded settings in one map, keeps other modules' write-only values per module,
 * and reads settings back as typed values. Loading fills the map in layers: setDefaults clears it
 * and adds the key and custom defaults, then use and insert overwrite keys as files and rows
 * arrive. Only the typed getters take the shared recursive mutex; loading and visiting take no
 * lock themselves.
 */
#include "config/configvalues.h"

#include "config/config.h"
#include "config/config_p.h"
#include "config/configkeys.h"
#include "config/customconfig.h"

#include <QMutexLocker>

#include <algorithm>

ConfigValues::ConfigValues(QRecursiveMutex &mutex)
    : mutex(mutex)
{ }

void ConfigValues::setDefaults(CustomConfig *customConfig)
{
    // Clearing first drops the values of any earlier load. Custom defaults are inserted after the
    // key defaults, so they win for the same key.
    values.clear();
    for (const ConfigKey &key : configKeys()) {
        // Keys without a default stay absent, so reading one logs it as unknown until a file or
        // row supplies it.
        if (key.defaultValue.isValid())
            values.insert(key.name, key.defaultValue);
    }
    if (!customConfig)
        return;
    const QMap<QString, QVariant> defaults = customConfig->getDefaults();
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        values.insert(it.key(), it.value());
}

void ConfigValues::insert(const QString &key, const QVariant &value) { values.insert(key, value); }

bool ConfigValues::use(const QString &path, const QMap<QString, QVariant> &taken)
{
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
        values.insert(it.key(), it.value());
    if (!taken.isEmpty() && ConfigText::infoEnabled())
        qCInfo(lcConfig, "Read config file '%s' ...", qUtf8Printable(path));
    // An empty map inserts nothing, logs nothing and returns false.
    return !taken.isEmpty();
}

// The loaded values under this module, then the write-only ones under theirs; ends at the first
// visit that returns false.
bool ConfigValues::visit(const Visitor &visitor) const
{
    // QMap walks in key order, so the loaded values are visited sorted by key, then the modules
    // and their keys in the same order.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!visitor(m_module, it.key(), it.value(), false))
            return false;
    }
    for (auto moduleIt = writeOnlyValues.constBegin(); moduleIt != writeOnlyValues.constEnd(); ++moduleIt) {
        qCDebug(lcConfig) << "module" << moduleIt.key();
        for (auto it = moduleIt->constBegin(); it != moduleIt->constEnd(); ++it) {
            if (!visitor(moduleIt.key(), it.key(), it.value(), true))
                return false;
        }
    }
    return true;
}

void ConfigValues::clearWriteOnly() { writeOnlyValues.clear(); }

bool ConfigValues::boxIdSet() const { return !isPlaceholderBoxId(values.value(BOXID).toString()); }

bool ConfigValues::isCommonKey(const QString &key)
{
    const std::vector<ConfigKey> &keys = configKeys();
    // A linear search over every known key, repeated on each call.
    return std::any_of(keys.cbegin(), keys.cend(), [&key](const ConfigKey &known) {
        return known.scope == ConfigKey::Common && known.name == key;
    });
}

// Copied under the lock and converted outside it; a key never loaded is reported.
std::optional<QVariant> ConfigValues::loaded(const QString &key) const
{
    QMutexLocker locker(&mutex);
    const auto found = values.constFind(key);
    if (found != values.constEnd())
        return found.value();
    qCWarning(lcConfig, "Trying to get unknown setting '%s'", qUtf8Printable(key));
    return std::nullopt;
}

// A key never loaded yields an empty string variant here; the getters below yield an empty string,
// -1 or false.
QVariant ConfigValues::variant(const QString &key) const { return loaded(key).value_or(QVariant(QString())); }

QString ConfigValues::string(const QString &key) const { return loaded(key).value_or(QString()).toString(); }

QStringList ConfigValues::stringList(const QString &key) const { return listOf(variant(key)); }

int ConfigValues::integer(const QString &key) const { return loaded(key).value_or(-1).toInt(); }

bool ConfigValues::boolean(const QString &key) const { return loaded(key).value_or(false).toBool(); }

bool ConfigValues::hasDebugLogLevel() const
{
    // Case-insensitive, so 'debug' and 'Debug' also match.
    return string(LOGLEVEL).compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0;
}

bool ConfigValues::isUninitialized() const { return isPlaceholderBoxId(string(BOXID)); }

// For example, 'a|b' gives a and b, while an empty text gives one empty item rather than an empty
// list.
QStringList ConfigValues::listOf(const QVariant &value) { return value.toString().split(QLatin1Char('|')); }

// A box not registered yet holds no id or one of the installation's placeholders.
bool ConfigValues::isPlaceholderBoxId(const QString &boxId)
{
    return boxId.isEmpty() || boxId == QLatin1String("init") || boxId == QLatin1String("system");
}
