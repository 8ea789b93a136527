#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

class ConfigValues;

// fallback.ini beside config.db: a tool that cannot open the database reads its settings from
// this mirror, which every start that saved the rows rewrites.
class FallbackMirror
{
public:
    // The mirror's place, known once the data directories are.
    void locate();
    const QString &path() const { return m_path; }

    // Read ahead of the database, so that a failed open still has the values.
    void load(ConfigValues &values);
    // The database could not be opened: the mirror's values, read now unless they are already.
    bool takeOver(ConfigValues &values);
    // The values came from the mirror: writing them back would not mirror the database.
    bool isInUse() const { return inUse; }

    // The keys of the settings text at path that the module reads, without the keys that depend
    // on bytes that are not UTF-8 (reported); nothing when the file cannot be read.
    static QMap<QString, QVariant> read(const QString &path, const QString &module);
    // The values into the INI text at path, all or the common ones only; the other keys and groups
    // stay as they stand.
    static bool write(const QString &path, bool commonOnly, const ConfigValues &values);

private:
    QString m_path;
    bool loaded = false;
    bool inUse = false;
};
