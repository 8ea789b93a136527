#pragma once

#include "config/configrows.h"
#include "config/configvalues.h"
#include "config/fallbackmirror.h"
#include "config/importfiles.h"
#include "config/vxsqldatabase.h"

#include <QLoggingCategory>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QVariant>

class CustomConfig;

Q_DECLARE_LOGGING_CATEGORY(lcConfig)

// The process-wide configuration store: the loaded values with their typed getters, the rows in
// config.db, the fallback.ini mirror and the import files, each a piece of its own.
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
    // Guards the values and the load; see reloadConfig for its order with the base's lock.
    mutable QRecursiveMutex mutex;
    ConfigValues values { mutex };
    ConfigRows rows { *this };
    FallbackMirror fallback;
    ImportFiles importFiles;
    bool initialized = false;
    bool beforeOpenDone = false;
    CustomConfig *customConfig = nullptr;
};
