/*
 * Keeps one process-wide configuration. init records the module and custom defaults once.
 * reloadConfig then opens the database, reads this module's and the common module's rows,
 * relocates the common settings, merges the import files, saves, and mirrors the values to
 * fallback.ini. When the database will not open, the fallback's values take over instead. The
 * getters forward to ConfigValues for this module and to the rows for any other module, under the
 * same recursive mutex.
 */
#include "config/config.h"

#include "config/config_p.h"
#include "config/customconfig.h"

#include <QMutexLocker>

#include <utility>

Q_LOGGING_CATEGORY(lcConfig, "config", QtInfoMsg)

Config::Config(QObject *parent)
    : QObject(parent)
{
    // Keyed by the schema version each step brings the database to; targetVersion returns 4, the
    // highest key here.
    upgradeSteps.insert(3, [this] { return upgradeToVersion3(); });
    upgradeSteps.insert(4, [this] { return upgradeToVersion4(); });
}

Config::~Config()
{
    qCDebug(lcConfig, "Freeing config");
    delete customConfig;
}

Config *Config::instance()
{
    // A function-local static, built on the first call and destroyed at exit, when the destructor
    // deletes the custom config it was handed.
    static Config config;
    return &config;
}

void Config::init(const QString &module, CustomConfig *customConfig)
{
    Config *config = instance();
    // Only the first call counts; a later module or custom config is ignored.
    if (config->initialized)
        return;
    config->customConfig = customConfig;
    config->values.setModule(module);
    config->reloadConfig();
    config->initialized = true;
}

void Config::reloadConfig()
{
    // Held across the open as well, so this mutex is always taken before the base's one.
    QMutexLocker locker(&mutex);
    keepConnectionOnFailure = true;
    retryFailedOpen = false;
    open();
    if (!isOpen()) {
        // Without the database the values come from fallback.ini. Either way the file's
        // permissions are fixed, and nothing is read, saved or mirrored.
        if (!fallback.takeOver(values))
            qCCritical(lcConfig, "Critical error! Reading fallback did not work either.");
        else
            qCCritical(lcConfig, "Using config settings from fallback.ini. Tools may not work as expected.");
        fixFallbackPermissions();
        return;
    }
    qCDebug(lcConfig, "reloadConfig");
    rows.beginLoad();
    if (!readFromDatabase()) {
        rows.abandonLoad();
        return;
    }
    // Import files are deleted only after a successful save, so a failed save leaves them to be
    // merged again on the next reload.
    if (saveConfigToDb())
        importFiles.remove();
    // The mirror is written only when the database rather than the fallback supplied the values,
    // the store is writable and a box id is set. Passing false writes every key, not only the
    // common ones.
    if (!fallback.isInUse() && isWritable() && values.boxIdSet()) {
        writeConfigFile(fallback.path(), false);
        fixFallbackPermissions();
    }
}

void Config::beforeOpen()
{
    QMutexLocker locker(&mutex);
    // Done once however often it is called. The fallback is loaded after setDefaults so that its
    // values override the defaults.
    if (beforeOpenDone)
        return;
    beforeOpenDone = true;
    fallback.locate();
    setDefaults();
    fixFallbackPermissions();
    fallback.load(values);
}

void Config::setDefaults() { values.setDefaults(customConfig); }

void Config::fixFallbackPermissions()
{
    if (!fallback.path().isEmpty())
        fixFilePermissions(ConfigText::nativeFile(fallback.path()));
}

bool Config::readConfigFile(const QString &path)
{
    return values.use(path, FallbackMirror::read(path, values.module()));
}

bool Config::readFromDatabase()
{
    QMutexLocker locker(&mutex);
    if (ConfigText::infoEnabled())
        qCInfo(lcConfig, "Reading settings from database.");
    if (!rows.read(values.module(), "", values) || !rows.read(ConfigText::commonModule, "common ", values))
        return false;
    if (!rows.relocateCommonSettings(values.module())) {
        qCCritical(lcConfig, "Failed to relocate common settings");
        return false;
    }
    importFiles.read(values);
    return true;
}

bool Config::saveConfigToDb() { return rows.save(values); }

bool Config::updateDbSetting(QString key, QString value, QString tool)
{
    return rows.update(std::move(key), std::move(value), std::move(tool));
}

bool Config::writeConfigFile(const QString &path, bool commonOnly)
{
    return FallbackMirror::write(path, commonOnly, values);
}

bool Config::upgradeToVersion3() { return rows.upgradeToVersion3(); }

bool Config::upgradeToVersion4() { return rows.upgradeToVersion4(); }

bool Config::isCommonKey(const QString &key) const { return ConfigValues::isCommonKey(key); }

QVariant Config::getVariant(const QString &key) const { return values.variant(key); }

QVariant Config::getVariant(const QString &module, const QString &key)
{
    QMutexLocker locker(&mutex);
    // This module answers from the loaded values. Any other module is looked up in the rows, with
    // the mutex held across the lookup.
    if (module == values.module())
        return getVariant(key);
    return rows.value(module, key);
}

bool Config::hasDebugLogLevel() const { return values.hasDebugLogLevel(); }

QString Config::getString(const QString &key) const { return values.string(key); }

QString Config::getString(const QString &module, const QString &key)
{
    return getVariant(module, key).toString();
}

QStringList Config::getStringList(const QString &key) { return values.stringList(key); }

QStringList Config::getStringList(const QString &module, const QString &key)
{
    return ConfigValues::listOf(getVariant(module, key));
}

int Config::getInt(const QString &key) const { return values.integer(key); }

int Config::getInt(const QString &module, const QString &key) { return getVariant(module, key).toInt(); }

bool Config::getBool(const QString &key) const { return values.boolean(key); }

bool Config::getBool(const QString &module, const QString &key) { return getVariant(module, key).toBool(); }

bool Config::isUninitialized() const { return values.isUninitialized(); }

QString Config::getBoxId() const { return values.string(BOXID); }

QString Config::name() const { return QStringLiteral("config"); }

QString Config::fileBaseName() const { return QStringLiteral("config"); }

int Config::targetVersion() { return 4; }

bool Config::createTables() { return rows.createTables(); }

#include "moc_config.cpp"
