#pragma once

#include "config/settingsfile.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class IniEncoding;
class QSettings;

// The values of a settings text that the tool reads: top level, "common" and the module's group;
// the keys that depend on bytes that are not UTF-8 are left out.
class TakenValues
{
public:
    // False when the file was not read or its text could not be parsed at all. A format error
    // still leaves the keys the reader could parse: those are the file's values.
    bool take(const SettingsFile::Text &text, const QString &module);

    const QMap<QString, QVariant> &values() const { return m_values; }
    const QStringList &leftOut() const { return m_leftOut; }

private:
    void takeKeys(QSettings &ini, const IniEncoding &encoding, const QString &group);

    QMap<QString, QVariant> m_values;
    QStringList m_leftOut;
};
