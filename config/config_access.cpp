/*
 * Every getter for this module goes through loadedValue, then applies its own default for a key
 * never loaded: an empty string for variants and strings, -1 for integers, false for booleans.
 * Other modules are read from the settings table by module and key.
 */
#include "config/config.h"

#include "config/configkeys.h"

#include <QMutexLocker>
#include <QSqlQuery>

// The typed getters over the loaded values and over other modules' rows.

// Copied under the lock and converted outside it; a key never loaded is reported.
std::optional<QVariant> Config::loadedValue(const QString &key) const
{
    QMutexLocker locker(&mutex);
    const auto found = values.constFind(key);
    if (found != values.constEnd())
        return found.value();
    qCWarning(lcConfig, "Trying to get unknown setting '%s'", qUtf8Printable(key));
    return std::nullopt;
}

QVariant Config::getVariant(const QString &key) const
{
    return loadedValue(key).value_or(QVariant(QString()));
}

QVariant Config::getVariant(const QString &module, const QString &key)
{
    QMutexLocker locker(&mutex);
    if (module == this->module)
        return getVariant(key);
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT value FROM settings WHERE moduleKey = :module AND key = :key"));
    query.bindValue(QStringLiteral(":module"), module);
    query.bindValue(QStringLiteral(":key"), key);
    // A failed query and a missing row both return a null QVariant; only the missing row is
    // logged.
    if (!query.exec())
        return QVariant();
    if (query.next())
        return query.value(0);
    qCWarning(lcConfig, "Trying to get unknown setting '%s' for module '%s'", qUtf8Printable(key),
              qUtf8Printable(module));
    return QVariant();
}

bool Config::hasDebugLogLevel() const
{
    // The comparison is case-insensitive, so "debug" also counts. An unknown key reads as empty,
    // and so as not debug.
    return getString(LOGLEVEL).compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0;
}

QString Config::getString(const QString &key) const
{
    return loadedValue(key).value_or(QString()).toString();
}

QString Config::getString(const QString &module, const QString &key)
{
    return getVariant(module, key).toString();
}

QStringList Config::getStringList(const QString &key)
{
    // Split on '|', so an empty or unknown value yields a list of one empty string, not an empty
    // list.
    return getVariant(key).toString().split(QLatin1Char('|'));
}

QStringList Config::getStringList(const QString &module, const QString &key)
{
    return getVariant(module, key).toString().split(QLatin1Char('|'));
}

// The -1 only marks a key never loaded; a loaded value that isn't numeric converts to 0.
int Config::getInt(const QString &key) const { return loadedValue(key).value_or(-1).toInt(); }

int Config::getInt(const QString &module, const QString &key) { return getVariant(module, key).toInt(); }

bool Config::getBool(const QString &key) const { return loadedValue(key).value_or(false).toBool(); }

bool Config::getBool(const QString &module, const QString &key) { return getVariant(module, key).toBool(); }

bool Config::isUninitialized() const { return isPlaceholderBoxId(getString(BOXID)); }

// A box not registered yet holds no id or one of the installation's placeholders.
bool Config::isPlaceholderBoxId(const QString &boxId)
{
    // For example "init", the BOXID default in configKeys, counts as unregistered.
    return boxId.isEmpty() || boxId == QLatin1String("init") || boxId == QLatin1String("system");
}

QString Config::getBoxId() const { return getString(BOXID); }
