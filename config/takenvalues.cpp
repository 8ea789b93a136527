/*
 * Collects a settings text's values from its top level and from only the common group and the
 * module's group. IniEncoding makes the bytes readable and IniCopy parses them through QSettings.
 * Any key whose value depends on non-UTF-8 bytes goes by its full path into the left-out list
 * instead of the value map.
 */
#include "config/takenvalues.h"

#include "config/config_p.h"
#include "config/inicopy.h"
#include "config/iniencoding.h"

#include <QSettings>

namespace {

// The INI reader splits an unquoted value at its commas; the setting is the text the file holds.
QVariant iniValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(QLatin1Char(','));
    return value;
}

} // namespace

bool TakenValues::take(const SettingsFile::Text &text, const QString &module)
{
    if (text.state != SettingsFile::State::Read)
        return false;
    const IniEncoding encoding(text.bytes);
    IniCopy copy(encoding.readable());
    if (!copy.isValid())
        return false;
    QSettings &ini = copy.settings();
    takeKeys(ini, encoding, QString());
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        // Every other module's group is skipped. Keys from all taken groups share one map under
        // their bare names, so a group taken later overwrites an equal key taken earlier.
        if (group != ConfigText::commonModule && group != module)
            continue;
        ini.beginGroup(group);
        takeKeys(ini, encoding, group + QLatin1Char('/'));
        ini.endGroup();
    }
    return true;
}

void TakenValues::takeKeys(QSettings &ini, const IniEncoding &encoding, const QString &group)
{
    const QStringList keys = ini.childKeys();
    for (const QString &key : keys) {
        // The check needs the group-prefixed path, while the value is read inside the current
        // group by bare key.
        if (encoding.dependsOnInvalidBytes(group + key))
            m_leftOut.append(group + key);
        else
            m_values.insert(key, iniValue(ini.value(key)));
    }
}
