#include "config/config.h"

#include "config/configkeys.h"
#include "config/customconfig.h"
#include "framework/core/filereplacement.h"
#include "framework/core/paths.h"
#include "framework/logging/logger.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

Q_LOGGING_CATEGORY(lcConfig, "config", QtInfoMsg)

namespace {

const QString commonModule = QStringLiteral("common");

QString nativeFile(const QString &layoutPath)
{
    return QString::fromStdString(Platform::nativePath(layoutPath.toStdString()));
}

QString layoutPath(const std::string &path) { return QString::fromStdString(path); }

// Passwords are stored as they are (other programs read them) but never written to a log.
QString shown(const QString &key, const QString &value)
{
    if ((key == PROXY_PASS || key == WEBPROXY_PASS) && !value.isEmpty())
        return QStringLiteral("********");
    return value;
}

// Text never holds a NUL byte; the INI reader would take binary junk for keys.
bool isText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return !file.readAll().contains('\0');
}

bool infoEnabled() { return Logger::level() >= Logger::Info; }

// The content and permissions of the regular file at target, which other groups of the file
// keep; nothing there reads as empty. False for a link or another object, or a file that
// cannot be written.
bool readCurrentFile(const QString &target, QByteArray &content, int &permissions)
{
    Platform::FileObject current;
    const std::uint32_t error = Platform::openFileForReading(target.toStdString(), current);
    if (error == Platform::ERROR_FILE_NOT_FOUND)
        return true;
    if (error || !Platform::isWritable(current))
        return false;
    unsigned bits = 0;
    if (Platform::filePermissions(current, bits) == Platform::ERROR_SUCCESS)
        permissions = int(bits);
    QFile file;
    if (!file.open(current.releaseDescriptor(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

} // namespace

struct Config::SaveStatements
{
    explicit SaveStatements(const QSqlDatabase &db)
        : select(db)
        , update(db)
        , insert(db)
    {
        prepared = select.prepare(QStringLiteral(
                       "SELECT value, type from settings where moduleKey = :tool and key = :key"))
            && update.prepare(QStringLiteral("UPDATE settings SET value = :value, lastmodifieddate = :now, "
                                             "synced = 0 WHERE moduleKey = :tool AND key = :key"))
            && insert.prepare(QStringLiteral("INSERT into settings (moduleKey, key, value, lastmodifieddate, "
                                             "synced) VALUES (:tool, :key, :value, :now, 0)"));
    }

    QSqlQuery select;
    QSqlQuery update;
    QSqlQuery insert;
    bool prepared = false;
};

Config::Config(QObject *parent)
    : QObject(parent)
{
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
    static Config config;
    return &config;
}

void Config::init(const QString &module, CustomConfig *customConfig)
{
    Config *config = instance();
    if (config->initialized)
        return;
    config->customConfig = customConfig;
    config->module = module;
    // The first use of the logger installs its message handler: what loading logs then waits in the
    // log's queue, also when config.db cannot be opened and no message asks for the level.
    Logger::level();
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
        if (!fallbackLoaded && !readConfigFile(fallbackPath)) {
            qCCritical(lcConfig, "Critical error! Reading fallback did not work either.");
        } else {
            qCCritical(lcConfig, "Using config settings from fallback.ini. Tools may not work as expected.");
            usingFallback = true;
        }
        fixFallbackPermissions();
        return;
    }
    qCDebug(lcConfig, "reloadConfig");
    if (!readFromDatabase())
        return;
    if (saveConfigToDb())
        deleteImportFiles();
    if (!usingFallback && isWritable() && boxIdSet()) {
        writeConfigFile(fallbackPath, false);
        fixFallbackPermissions();
    }
}

void Config::beforeOpen()
{
    QMutexLocker locker(&mutex);
    if (beforeOpenDone)
        return;
    beforeOpenDone = true;
    fallbackPath = layoutPath(Paths::dbDir()) + QStringLiteral("fallback.ini");
    setDefaults();
    fixFallbackPermissions();
    fallbackLoaded = readConfigFile(fallbackPath);
    if (fallbackLoaded)
        qCInfo(lcConfig, "Loaded settings from fallback.ini");
}

void Config::setDefaults()
{
    values.clear();
    values.insert(BOXID, QStringLiteral("init"));
    values.insert(SERVER, QString());
    values.insert(HTTPS, QStringLiteral("true"));
    values.insert(PROXY, QString());
    values.insert(PROXY_USER, QString());
    values.insert(PROXY_PASS, QString());
    values.insert(USE_SYSTEM_PROXY, false);
    values.insert(USE_CMSPROXY_AS_WEBPROXY, false);
    values.insert(WEBPROXY, QString());
    values.insert(WEBPROXY_USER, QString());
    values.insert(WEBPROXY_PASS, QString());
    values.insert(OFFLINE_PLAYER, false);
    values.insert(LOGLEVEL, QStringLiteral("NOTICE"));
    values.insert(LOGRULES, QString());
    values.insert(IGNORE_SSL_ERRORS, false);
    values.insert(UPDATE_HOSTS_TABLE, true);
    values.insert(MQTT_ENABLE, false);
    values.insert(MQTT_HOST, QStringLiteral("127.0.0.1"));
    values.insert(MQTT_PORT, 1883);
    values.insert(PEER_DOWNLOAD_ENABLE, false);
    values.insert(PEER_DOWNLOAD_MIN_FILESIZE, 1024);
    values.insert(VANTAGE_HUB_ENABLE, false);
    values.insert(EPAPER_ENABLE, false);
    if (!customConfig)
        return;
    const QMap<QString, QVariant> defaults = customConfig->getDefaults();
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        values.insert(it.key(), it.value());
}

void Config::fixFallbackPermissions()
{
    if (!fallbackPath.isEmpty())
        fixFilePermissions(nativeFile(fallbackPath));
}

bool Config::readConfigFile(const QString &path)
{
    // A link in the data tree is nobody's settings file: reading through it would copy whatever
    // it points to into config.db.
    if (path.isEmpty() || !isLinkFree(nativeFile(path)))
        return false;
    // Other programs write these files; one that is not INI text must not turn into rows.
    QSettings ini(nativeFile(path), QSettings::IniFormat);
    if (!isText(nativeFile(path)) || ini.status() != QSettings::NoError) {
        qCWarning(lcConfig, "Ignoring malformed config file '%s'", qUtf8Printable(path));
        return false;
    }
    bool read = false;
    const QStringList topLevel = ini.childKeys();
    for (const QString &key : topLevel) {
        values.insert(key, ini.value(key));
        read = true;
    }
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        if (group != commonModule && group != module)
            continue;
        ini.beginGroup(group);
        const QStringList keys = ini.childKeys();
        for (const QString &key : keys) {
            values.insert(key, ini.value(key));
            read = true;
        }
        ini.endGroup();
    }
    if (read && infoEnabled())
        qCInfo(lcConfig, "Read config file '%s' ...", qUtf8Printable(path));
    return read;
}

bool Config::readFromDatabase()
{
    QMutexLocker locker(&mutex);
    if (infoEnabled())
        qCInfo(lcConfig, "Reading settings from database.");
    if (!readModuleRows() || !readCommonRows())
        return false;
    if (!relocateCommonSettings()) {
        qCCritical(lcConfig, "Failed to relocate common settings");
        return false;
    }
    readImportFiles();
    return true;
}

bool Config::readModuleRows()
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT key, value FROM settings WHERE moduleKey = :module"));
    query.bindValue(QStringLiteral(":module"), module);
    if (!query.exec()) {
        qCCritical(lcConfig, "Could not (re-)load settings from config");
        return false;
    }
    bool any = false;
    while (query.next()) {
        any = true;
        const QString key = query.value(0).toString();
        qCDebug(lcConfig, "Reading setting %s, value %s", qUtf8Printable(key),
                qUtf8Printable(shown(key, query.value(1).toString())));
        values.insert(key, query.value(1));
    }
    if (!any)
        qCWarning(lcConfig, "Settings table is empty. Using defaults.");
    return true;
}

bool Config::readCommonRows()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT key, value FROM settings WHERE moduleKey = 'common'"))) {
        qCCritical(lcConfig, "Could not (re-)load common settings from config");
        return false;
    }
    bool any = false;
    while (query.next()) {
        any = true;
        const QString key = query.value(0).toString();
        qCDebug(lcConfig, "Reading common setting %s, value %s", qUtf8Printable(key),
                qUtf8Printable(shown(key, query.value(1).toString())));
        values.insert(key, query.value(1));
    }
    if (!any)
        qCWarning(lcConfig, "Settings table is empty. Using defaults.");
    return true;
}

bool Config::relocateCommonSettings()
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM settings WHERE moduleKey = :module AND key IN "
                                 "(SELECT key FROM settings WHERE moduleKey = 'common')"));
    query.bindValue(QStringLiteral(":module"), module);
    return query.exec();
}

void Config::readImportFiles()
{
    const QString tool = layoutPath(Paths::toolName(module.toStdString()));
    const QString dataRoot = layoutPath(Paths::dataRoot()) + QLatin1Char('\\');
    const QStringList files
        = { dataRoot + tool + QStringLiteral(".conf"), dataRoot + tool + QStringLiteral("_local.conf"),
            layoutPath(Paths::masterConfFile()) };
    importedFiles.clear();
    for (const QString &file : files) {
        if (!QFile::exists(nativeFile(file)))
            continue;
        readConfigFile(file);
        importedFiles.append(file);
    }
}

void Config::deleteImportFiles()
{
    for (const QString &file : std::as_const(importedFiles))
        QFile::remove(nativeFile(file));
    importedFiles.clear();
}

bool Config::saveConfigToDb()
{
    if (!isWritable()) {
        qCCritical(lcConfig, "Won't save settings to non-writeable database");
        return false;
    }
    if (!transaction()) {
        qCCritical(lcConfig, "Could not start transaction to save config to db");
        return false;
    }
    saveStatements = std::make_unique<SaveStatements>(database());
    bool ok = true;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString text = it.value().toString();
        qCDebug(lcConfig).noquote() << QStringLiteral("saving to config: key: ") + it.key()
                + QStringLiteral(" value: ") + shown(it.key(), text);
        ok = updateDbSetting(it.key(), text, module) && ok;
    }
    for (auto moduleIt = writeOnlyValues.constBegin(); moduleIt != writeOnlyValues.constEnd(); ++moduleIt) {
        qCDebug(lcConfig) << "module" << moduleIt.key();
        for (auto it = moduleIt->constBegin(); it != moduleIt->constEnd(); ++it) {
            qCDebug(lcConfig) << "write only key: " << it.key();
            ok = updateDbSetting(it.key(), it.value().toString(), moduleIt.key()) && ok;
        }
    }
    saveStatements.reset();
    if (ok && commit()) {
        writeOnlyValues.clear();
        return true;
    }
    qCCritical(lcConfig, "Unable to save config to db");
    rollback();
    return false;
}

bool Config::updateDbSetting(QString key, QString value, QString tool)
{
    if (tool != commonModule && isCommonKey(key))
        tool = commonModule;
    qCDebug(lcConfig).noquote() << QStringLiteral("updateDbSetting: ") + key + QStringLiteral(" - ")
            + shown(key, value) + QStringLiteral(" - ") + tool;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    std::unique_ptr<SaveStatements> ownStatements;
    SaveStatements *statements = saveStatements.get();
    if (!statements) {
        ownStatements = std::make_unique<SaveStatements>(database());
        statements = ownStatements.get();
    }
    QSqlQuery &select = statements->select;
    select.bindValue(QStringLiteral(":tool"), tool);
    select.bindValue(QStringLiteral(":key"), key);
    if (!statements->prepared || !select.exec() || !select.next()) {
        select.finish();
        return insertSetting(*statements, key, value, tool);
    }
    const QString stored = select.value(0).toString();
    const int type = select.value(1).toInt();
    select.finish();
    if (value == stored)
        return true;
    if (type == 2 && value == QLatin1String("1"))
        value = QStringLiteral("true");
    else if (type == 2 && value == QLatin1String("0"))
        value = QStringLiteral("false");
    QSqlQuery &update = statements->update;
    update.bindValue(QStringLiteral(":value"), value);
    update.bindValue(QStringLiteral(":now"), now);
    update.bindValue(QStringLiteral(":tool"), tool);
    update.bindValue(QStringLiteral(":key"), key);
    if (!update.exec()) {
        qCWarning(lcConfig, "Error updating %s = %s, %s", qUtf8Printable(key),
                  qUtf8Printable(shown(key, value)), qUtf8Printable(update.lastError().text()));
        return false;
    }
    if (infoEnabled())
        qCInfo(lcConfig, "Updated config setting %s = %s", qUtf8Printable(key),
               qUtf8Printable(shown(key, value)));
    return true;
}

bool Config::insertSetting(SaveStatements &statements, const QString &key, const QString &value,
                           const QString &tool)
{
    qCDebug(lcConfig, "HAVE TO INSERT!");
    QSqlQuery &insert = statements.insert;
    insert.bindValue(QStringLiteral(":tool"), tool);
    insert.bindValue(QStringLiteral(":key"), key);
    insert.bindValue(QStringLiteral(":value"), value);
    insert.bindValue(QStringLiteral(":now"), QString::fromLatin1(""));
    if (!statements.prepared || !insert.exec()) {
        const QString error
            = statements.prepared ? insert.lastError().text() : statements.select.lastError().text();
        qCWarning(lcConfig, "Error inserting %s = %s, %s", qUtf8Printable(key),
                  qUtf8Printable(shown(key, value)), qUtf8Printable(error));
        return false;
    }
    if (infoEnabled())
        qCInfo(lcConfig, "Added missing setting %s = %s", qUtf8Printable(key),
               qUtf8Printable(shown(key, value)));
    return true;
}

bool Config::writeConfigFile(const QString &path, bool commonOnly)
{
    // The db directory is open to every local user: the file is never written through its name.
    // The INI writer works on a private draft of it, which then takes the name's place.
    const QString target = nativeFile(path);
    QLockFile lock(target + QStringLiteral(".lock"));
    lock.lock();
    QByteArray content;
    int permissions = -1;
    if (!readCurrentFile(target, content, permissions))
        return false;
    QTemporaryFile draft;
    if (!draft.open() || draft.write(content) != content.size() || !draft.flush())
        return false;
    {
        QSettings ini(draft.fileName(), QSettings::IniFormat);
        if (!ini.isWritable())
            return false;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const bool common = isCommonKey(it.key());
            if (commonOnly && !common)
                continue;
            ini.setValue((common ? commonModule : module) + QLatin1Char('/') + it.key(), it.value());
        }
        for (auto moduleIt = writeOnlyValues.constBegin(); moduleIt != writeOnlyValues.constEnd();
             ++moduleIt) {
            for (auto it = moduleIt->constBegin(); it != moduleIt->constEnd(); ++it) {
                const bool common = moduleIt.key() == commonModule || isCommonKey(it.key());
                if (commonOnly && !common)
                    continue;
                ini.setValue((common ? commonModule : moduleIt.key()) + QLatin1Char('/') + it.key(),
                             it.value());
            }
        }
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    // The INI writer puts a new file in the draft's place; read it by name.
    QFile written(draft.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return false;
    return FileReplacement::replace(target, written.readAll(), permissions);
}

QString Config::name() const { return QStringLiteral("config"); }

QString Config::fileBaseName() const { return QStringLiteral("config"); }

int Config::targetVersion() { return 4; }

bool Config::createTables()
{
    QSqlQuery query(database());
    return query.exec(QStringLiteral(
        "CREATE TABLE if not exists settings  (key TEXT not null, value TEXT, defaultvalue TEXT, minvalue "
        "TEXT, "
        "maxvalue TEXT, label TEXT, synced INTEGER, lastmodifieddate TEXT, type INTEGER default 0, editmode "
        "INTEGER default 0, description TEXT, possiblevalues TEXT, source TEXT,sectionKey TEXT, sectionName "
        "TEXT, moduleKey TEXT not null, moduleName TEXT, moduleDescription TEXT, PRIMARY KEY(key, "
        "moduleKey));"));
}

bool Config::upgradeToVersion3()
{
    QSqlQuery query(database());
    return query.exec(QStringLiteral("ALTER TABLE settings ADD COLUMN accessmode INTEGER default 0"));
}

bool Config::upgradeToVersion4()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT key, moduleKey, lastmodifieddate FROM settings")))
        return false;
    QMap<QPair<QString, QString>, QString> converted;
    while (query.next()) {
        const QString text = query.value(2).toString();
        if (text.isEmpty())
            continue;
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
        if (time.isValid())
            converted.insert({ query.value(0).toString(), query.value(1).toString() },
                             time.toString(Qt::ISODateWithMs));
    }
    query.finish();
    QSqlQuery update(database());
    if (!update.prepare(QStringLiteral("UPDATE settings SET lastmodifieddate = :lastmodifieddate WHERE key = "
                                       ":key AND moduleKey = :moduleKey")))
        return false;
    for (auto it = converted.constBegin(); it != converted.constEnd(); ++it) {
        update.bindValue(QStringLiteral(":lastmodifieddate"), it.value());
        update.bindValue(QStringLiteral(":key"), it.key().first);
        update.bindValue(QStringLiteral(":moduleKey"), it.key().second);
        if (!update.exec()) {
            qCCritical(lcConfig, "Could not update timestamp to UTC for setting %s - %s",
                       qUtf8Printable(it.key().second), qUtf8Printable(it.key().first));
            return false;
        }
    }
    return true;
}

bool Config::isCommonKey(const QString &key) const
{
    static const QStringList commonKeys = { BOXID,
                                            SERVER,
                                            HTTPS,
                                            PROXY,
                                            PROXY_USER,
                                            PROXY_PASS,
                                            USE_SYSTEM_PROXY,
                                            USE_CMSPROXY_AS_WEBPROXY,
                                            WEBPROXY,
                                            WEBPROXY_USER,
                                            WEBPROXY_PASS,
                                            OFFLINE_PLAYER,
                                            IGNORE_SSL_ERRORS,
                                            UPDATE_HOSTS_TABLE,
                                            MQTT_ENABLE,
                                            MQTT_HOST,
                                            MQTT_PORT,
                                            PEER_DOWNLOAD_ENABLE,
                                            PEER_DOWNLOAD_MIN_FILESIZE,
                                            VANTAGE_HUB_ENABLE,
                                            EPAPER_ENABLE };
    return commonKeys.contains(key, Qt::CaseSensitive);
}

bool Config::boxIdSet() const
{
    const QString boxId = values.value(BOXID).toString();
    return !boxId.isEmpty() && boxId != QLatin1String("init") && boxId != QLatin1String("system");
}
