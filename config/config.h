#pragma once

#include "config/vxsqldatabase.h"
#include "framework/platform/fileobject.h"

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class CustomConfig;
class IniEncoding;
class QSettings;

Q_DECLARE_LOGGING_CATEGORY(lcConfig)

// The process-wide configuration store: defaults, fallback.ini, config.db and the import files.
class Config : public QObject, public VxSqlDatabase
{
    Q_OBJECT

public:
    explicit Config(QObject *parent = nullptr);
    ~Config() override;

    static Config *instance();
    static void init(const QString &module, CustomConfig *customConfig = nullptr);

    void reloadConfig();
    void setDefaults();
    void fixFallbackPermissions();
    bool readConfigFile(const QString &path);
    bool readFromDatabase();
    // Saves within the write transaction that reloadConfig began before reading, and ends it.
    bool saveConfigToDb();
    bool updateDbSetting(QString key, QString value, QString tool);
    bool writeConfigFile(const QString &path, bool commonOnly);
    bool upgradeToVersion3();
    bool upgradeToVersion4();

    bool isCommonKey(const QString &key) const;

    QVariant getVariant(const QString &key) const;
    QVariant getVariant(const QString &module, const QString &key);

    Q_INVOKABLE bool hasDebugLogLevel() const;
    Q_INVOKABLE QString getString(const QString &key) const;
    Q_INVOKABLE QString getString(const QString &module, const QString &key);
    Q_INVOKABLE QStringList getStringList(const QString &key);
    Q_INVOKABLE QStringList getStringList(const QString &module, const QString &key);
    Q_INVOKABLE int getInt(const QString &key) const;
    Q_INVOKABLE int getInt(const QString &module, const QString &key);
    Q_INVOKABLE bool getBool(const QString &key) const;
    Q_INVOKABLE bool getBool(const QString &module, const QString &key);
    Q_INVOKABLE bool isUninitialized() const;
    Q_INVOKABLE QString getBoxId() const;

protected:
    void beforeOpen() override;
    QString name() const override;
    QString fileBaseName() const override;
    bool createTables() override;
    int targetVersion() override;

private:
    class SaveStatements;
    struct ImportFile
    {
        QString path;
        QByteArray content;
        // The very file read, which alone is deleted.
        Platform::FileObjectStatus object;
    };

    // The values of a settings text that the tool reads: top level, "common" and the module's group;
    // the keys that depend on bytes that are not UTF-8 are left out.
    struct TakenValues
    {
        QMap<QString, QVariant> values;
        QStringList leftOut;
    };

    static bool isPlaceholderBoxId(const QString &boxId);
    std::optional<QVariant> loadedValue(const QString &key) const;
    bool boxIdSet() const;
    bool beginWriteTransaction();
    bool takeValues(const QByteArray &text, TakenValues &taken) const;
    static void takeKeys(QSettings &ini, const IniEncoding &encoding, const QString &group,
                         TakenValues &taken);
    bool useValues(const QString &path, const QMap<QString, QVariant> &taken);
    bool readRows(const QString &rowModule, const char *kind);
    bool relocateCommonSettings();
    void readImportFiles();
    void deleteImportFiles();
    void removeImportFile(const ImportFile &imported);
    bool saveValues(SaveStatements &statements);
    // (module, key, value, write-only); false ends the walk.
    using ValueVisitor = std::function<bool(const QString &, const QString &, const QVariant &, bool)>;
    bool visitValues(const ValueVisitor &visit) const;
    bool writeSetting(SaveStatements &statements, QString key, QString value, QString tool);
    bool insertSetting(SaveStatements &statements, const QString &key, const QString &value,
                       const QString &tool);

    QMap<QString, QVariant> values;
    QMap<QString, QMap<QString, QVariant>> writeOnlyValues;
    mutable QRecursiveMutex mutex;
    bool initialized = false;
    QString module;
    QString fallbackPath;
    bool usingFallback = false;
    bool fallbackLoaded = false;
    bool beforeOpenDone = false;
    CustomConfig *customConfig = nullptr;

    // The load's BEGIN IMMEDIATE succeeded and the save has not ended it yet.
    bool writeTransactionOpen = false;
    // Import files whose values were taken, with the bytes read: each is removed once its
    // values are committed, unless it has been rewritten since.
    QList<ImportFile> importedFiles;
};
