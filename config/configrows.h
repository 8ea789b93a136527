#pragma once

#include <QString>
#include <QVariant>

class ConfigSaveStatements;
class ConfigValues;
class QSqlQuery;
class VxSqlDatabase;

// The settings table of config.db: its schema, the module's and the common rows read into the
// values, the common keys relocated and the values saved back, in the one write transaction
// that a load holds from its reading to its save.
class ConfigRows
{
public:
    explicit ConfigRows(VxSqlDatabase &store);

    bool createTables();
    bool upgradeToVersion3();
    bool upgradeToVersion4();

    // BEGIN IMMEDIATE before the reading, when the database may be written.
    void beginLoad();
    // Ends the load's transaction without saving.
    void abandonLoad();
    // kind names the rows in the log: "" for the module's own, "common " for the shared ones.
    bool read(const QString &module, const char *kind, ConfigValues &values);
    bool relocateCommonSettings(const QString &module);
    // Saves within the load's transaction and ends it.
    bool save(ConfigValues &values);
    bool update(QString key, QString value, QString tool);
    // Another module's row; invalid when there is none.
    QVariant value(const QString &module, const QString &key);

private:
    bool beginWriteTransaction();
    bool saveValues(ConfigSaveStatements &statements, const ConfigValues &values);
    bool writeSetting(ConfigSaveStatements &statements, QString key, QString value, QString tool);
    bool insertSetting(ConfigSaveStatements &statements, const QString &key, const QString &value,
                       const QString &tool);
    static bool execWrite(QSqlQuery *query, const char *failure, const char *success, const QString &key,
                          const QString &value);

    VxSqlDatabase &store;
    // The load's BEGIN IMMEDIATE succeeded and the save has not ended it yet.
    bool writeTransactionOpen = false;
};
