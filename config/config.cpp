#include "config/config.h"

#include "config/configkeys.h"
#include "config/customconfig.h"
#include "config/inicopy.h"
#include "config/iniencoding.h"
#include "config/settingsfile.h"
#include "config/settingslock.h"
#include "framework/core/filereplacement.h"
#include "framework/core/paths.h"
#include "framework/logging/logger.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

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

// The INI reader splits an unquoted value at its commas; the setting is the text the file holds.
QVariant iniValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(QLatin1Char(','));
    return value;
}

bool infoEnabled() { return Logger::level() >= Logger::Info; }

// The content and permissions of the regular file at target, which other groups of the file
// keep; nothing there reads as empty. False for a link or another object, or a file that
// cannot be written.
bool readCurrentFile(const QString &target, QByteArray &content, int &permissions)
{
    Platform::FileObject current;
    const std::uint32_t error = Platform::openFileForReading(target.toStdString(), current);
    if (error == Platform::ErrorFileNotFound)
        return true;
    if (error || !Platform::isWritable(current))
        return false;
    unsigned bits = 0;
    if (Platform::filePermissions(current, bits) == Platform::ErrorSuccess)
        permissions = int(bits);
    QString reason;
    return SettingsFile::readOpened(current, content, reason);
}

} // namespace

// The save's three statements, each prepared on its first use, so that a save that has nothing to
// write does not depend on the columns only writing needs.
class Config::SaveStatements
{
public:
    enum Kind { Select, Update, Insert };

    explicit SaveStatements(const QSqlDatabase &db)
        : queries { QSqlQuery(db), QSqlQuery(db), QSqlQuery(db) }
    { }

    // The statement bound to one setting (select: tool and key only); null when it cannot be
    // prepared, reportFailure() then says why.
    QSqlQuery *bound(Kind kind, const QString &tool, const QString &key, const QString &value = QString(),
                     const QString &now = QString())
    {
        QSqlQuery *query = prepared(kind);
        if (!query)
            return nullptr;
        query->bindValue(QStringLiteral(":tool"), tool);
        query->bindValue(QStringLiteral(":key"), key);
        if (kind != Select) {
            query->bindValue(QStringLiteral(":value"), value);
            query->bindValue(QStringLiteral(":now"), now);
        }
        return query;
    }
    bool failed() const { return hasFailed; }
    void reportFailure() const
    {
        qCWarning(lcConfig, "Could not prepare statements to save config to db: %s", qUtf8Printable(failure));
    }

private:
    QSqlQuery *prepared(Kind kind)
    {
        static const char *const texts[] = {
            "SELECT value, type from settings where moduleKey = :tool and key = :key",
            "UPDATE settings SET value = :value, lastmodifieddate = :now, synced = 0 WHERE moduleKey = :tool "
            "AND key = :key",
            "INSERT into settings (moduleKey, key, value, lastmodifieddate, synced) VALUES (:tool, :key, "
            ":value, :now, 0)",
        };
        if (!isPrepared[kind]) {
            if (!queries[kind].prepare(QString::fromLatin1(texts[kind]))) {
                failure = queries[kind].lastError().text();
                hasFailed = true;
                return nullptr;
            }
            isPrepared[kind] = true;
        }
        return &queries[kind];
    }

    QSqlQuery queries[3];
    bool isPrepared[3] = {};
    bool hasFailed = false;
    QString failure;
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
    // Reading, relocating, importing and saving are one write transaction: a tool that starts
    // meanwhile waits for it, and the save compares with what this transaction read.
    writeTransactionOpen = isWritable() && beginWriteTransaction();
    if (!readFromDatabase()) {
        if (std::exchange(writeTransactionOpen, false))
            rollback();
        return;
    }
    if (saveConfigToDb())
        deleteImportFiles();
    if (!usingFallback && isWritable() && boxIdSet()) {
        writeConfigFile(fallbackPath, false);
        fixFallbackPermissions();
    }
}

// BEGIN IMMEDIATE takes the write lock at once, waiting under the busy timeout for another writer;
// a deferred BEGIN would fail at its first write while another connection writes.
bool Config::beginWriteTransaction()
{
    QSqlQuery query(database());
    return query.exec(QStringLiteral("BEGIN IMMEDIATE"));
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
    for (const ConfigKey &key : configKeys()) {
        if (key.defaultValue.isValid())
            values.insert(key.name, key.defaultValue);
    }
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
    if (path.isEmpty())
        return false;
    const SettingsFile::Text text = SettingsFile::read(path);
    TakenValues taken;
    if (text.state != SettingsFile::State::Read || !takeValues(text.bytes, taken))
        return false;
    if (!taken.leftOut.isEmpty())
        SettingsFile::leaveOut(path, taken.leftOut);
    return useValues(path, taken.values);
}

// False when the text could not be parsed at all. A format error still leaves the keys the reader
// could parse: those are the file's values.
bool Config::takeValues(const QByteArray &text, TakenValues &taken) const
{
    const IniEncoding encoding(text);
    IniCopy copy(encoding.readable());
    if (!copy.isValid())
        return false;
    QSettings &ini = copy.settings();
    takeKeys(ini, encoding, QString(), taken);
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        if (group != commonModule && group != module)
            continue;
        ini.beginGroup(group);
        takeKeys(ini, encoding, group + QLatin1Char('/'), taken);
        ini.endGroup();
    }
    return true;
}

void Config::takeKeys(QSettings &ini, const IniEncoding &encoding, const QString &group, TakenValues &taken)
{
    const QStringList keys = ini.childKeys();
    for (const QString &key : keys) {
        if (encoding.dependsOnInvalidBytes(group + key))
            taken.leftOut.append(group + key);
        else
            taken.values.insert(key, iniValue(ini.value(key)));
    }
}

// True when the file held any of the keys the tool reads.
bool Config::useValues(const QString &path, const QMap<QString, QVariant> &taken)
{
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
        values.insert(it.key(), it.value());
    if (!taken.isEmpty() && infoEnabled())
        qCInfo(lcConfig, "Read config file '%s' ...", qUtf8Printable(path));
    return !taken.isEmpty();
}

bool Config::readFromDatabase()
{
    QMutexLocker locker(&mutex);
    if (infoEnabled())
        qCInfo(lcConfig, "Reading settings from database.");
    if (!readRows(module, "") || !readRows(commonModule, "common "))
        return false;
    if (!relocateCommonSettings()) {
        qCCritical(lcConfig, "Failed to relocate common settings");
        return false;
    }
    readImportFiles();
    return true;
}

// kind names the rows in the log: "" for the module's own, "common " for the shared ones.
bool Config::readRows(const QString &rowModule, const char *kind)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT key, value FROM settings WHERE moduleKey = :module"));
    query.bindValue(QStringLiteral(":module"), rowModule);
    if (!query.exec()) {
        qCCritical(lcConfig, "Could not (re-)load %ssettings from config", kind);
        return false;
    }
    bool any = false;
    while (query.next()) {
        any = true;
        const QString key = query.value(0).toString();
        qCDebug(lcConfig, "Reading %ssetting %s, value %s", kind, qUtf8Printable(key),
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
        const SettingsFile::Text text = SettingsFile::read(file);
        TakenValues taken;
        if (text.state != SettingsFile::State::Read || !takeValues(text.bytes, taken))
            continue;
        // Deleting the file would lose the values that cannot be taken as they are.
        if (!taken.leftOut.isEmpty()) {
            SettingsFile::keepUnread(file, IniEncoding::reason());
            continue;
        }
        useValues(file, taken.values);
        importedFiles.append({ file, text.bytes, text.object });
    }
}

void Config::deleteImportFiles()
{
    for (const ImportFile &imported : std::as_const(importedFiles)) {
        // A file rewritten since it was read holds values not taken yet: the next start reads it.
        const SettingsFile::Text now = SettingsFile::read(imported.path);
        if (now.state == SettingsFile::State::Read && now.bytes == imported.content)
            removeImportFile(imported);
    }
    importedFiles.clear();
}

// From its directory's descriptor, and only the file that was read: another object put under the
// name since stays.
void Config::removeImportFile(const ImportFile &imported)
{
    Platform::FileObject directory;
    std::string name;
    if (Platform::openParentDirectory(nativeFile(imported.path).toStdString(), directory, name)
        == Platform::ErrorSuccess)
        Platform::removeFileIn(directory, name, imported.object);
}

bool Config::saveConfigToDb()
{
    const bool inTransaction = std::exchange(writeTransactionOpen, false);
    if (!isWritable()) {
        qCCritical(lcConfig, "Won't save settings to non-writeable database");
        if (inTransaction)
            rollback();
        return false;
    }
    if (!inTransaction) {
        qCCritical(lcConfig, "Could not start transaction to save config to db");
        return false;
    }
    SaveStatements statements(database());
    const bool saved = saveValues(statements);
    if (saved && commit()) {
        writeOnlyValues.clear();
        return true;
    }
    if (statements.failed())
        statements.reportFailure();
    qCCritical(lcConfig, "Unable to save config to db");
    rollback();
    return false;
}

// Every entry is attempted after a failed write; a statement that cannot be prepared ends the save.
bool Config::saveValues(SaveStatements &statements)
{
    bool ok = true;
    visitValues([&](const QString &tool, const QString &key, const QVariant &value, bool writeOnly) {
        const QString text = value.toString();
        if (writeOnly)
            qCDebug(lcConfig) << "write only key: " << key;
        else
            qCDebug(lcConfig).noquote() << QStringLiteral("saving to config: key: ") + key
                    + QStringLiteral(" value: ") + shown(key, text);
        ok = writeSetting(statements, key, text, tool) && ok;
        return !statements.failed();
    });
    return ok && !statements.failed();
}

// The loaded values under this module, then the write-only ones under theirs; ends at the first
// visit that returns false.
bool Config::visitValues(const ValueVisitor &visit) const
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!visit(module, it.key(), it.value(), false))
            return false;
    }
    for (auto moduleIt = writeOnlyValues.constBegin(); moduleIt != writeOnlyValues.constEnd(); ++moduleIt) {
        qCDebug(lcConfig) << "module" << moduleIt.key();
        for (auto it = moduleIt->constBegin(); it != moduleIt->constEnd(); ++it) {
            if (!visit(moduleIt.key(), it.key(), it.value(), true))
                return false;
        }
    }
    return true;
}

bool Config::updateDbSetting(QString key, QString value, QString tool)
{
    SaveStatements statements(database());
    const bool written = writeSetting(statements, std::move(key), std::move(value), std::move(tool));
    if (statements.failed())
        statements.reportFailure();
    return written;
}

bool Config::writeSetting(SaveStatements &statements, QString key, QString value, QString tool)
{
    if (tool != commonModule && isCommonKey(key))
        tool = commonModule;
    qCDebug(lcConfig).noquote() << QStringLiteral("updateDbSetting: ") + key + QStringLiteral(" - ")
            + shown(key, value) + QStringLiteral(" - ") + tool;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QSqlQuery *select = statements.bound(SaveStatements::Select, tool, key);
    if (!select)
        return false;
    if (!select->exec() || !select->next()) {
        select->finish();
        return insertSetting(statements, key, value, tool);
    }
    const QString stored = select->value(0).toString();
    const int type = select->value(1).toInt();
    select->finish();
    if (value == stored)
        return true;
    if (type == 2 && value == QLatin1String("1"))
        value = QStringLiteral("true");
    else if (type == 2 && value == QLatin1String("0"))
        value = QStringLiteral("false");
    QSqlQuery *update = statements.bound(SaveStatements::Update, tool, key, value, now);
    if (!update)
        return false;
    if (!update->exec()) {
        qCWarning(lcConfig, "Error updating %s = %s, %s", qUtf8Printable(key),
                  qUtf8Printable(shown(key, value)), qUtf8Printable(update->lastError().text()));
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
    QSqlQuery *insert = statements.bound(SaveStatements::Insert, tool, key, value, QString::fromLatin1(""));
    if (!insert)
        return false;
    if (!insert->exec()) {
        qCWarning(lcConfig, "Error inserting %s = %s, %s", qUtf8Printable(key),
                  qUtf8Printable(shown(key, value)), qUtf8Printable(insert->lastError().text()));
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
    const SettingsLock lock(target);
    if (!lock.isLocked())
        return false;
    QByteArray content;
    int permissions = -1;
    if (!readCurrentFile(target, content, permissions))
        return false;
    const IniEncoding encoding(content);
    IniCopy draft(encoding.readable());
    if (!draft.isValid())
        return false;
    {
        QSettings &ini = draft.settings();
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
    const std::optional<QByteArray> written = draft.content();
    if (!written)
        return false;
    QString reason;
    const std::optional<QByteArray> text = encoding.restored(*written, reason);
    if (!text) {
        SettingsFile::keepUnwritten(target, reason);
        return false;
    }
    return FileReplacement::replace(target, *text, permissions);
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
    const std::vector<ConfigKey> &keys = configKeys();
    return std::any_of(keys.cbegin(), keys.cend(), [&key](const ConfigKey &known) {
        return known.scope == ConfigKey::Common && known.name == key;
    });
}

bool Config::boxIdSet() const { return !isPlaceholderBoxId(values.value(BOXID).toString()); }

#include "moc_config.cpp"
