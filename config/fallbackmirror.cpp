#include "config/fallbackmirror.h"

#include "config/config.h"
#include "config/config_p.h"
#include "config/configvalues.h"
#include "config/inicopy.h"
#include "config/iniencoding.h"
#include "config/settingsfile.h"
#include "config/settingslock.h"
#include "config/takenvalues.h"
#include "framework/core/filereplacement.h"
#include "framework/core/paths.h"
#include "framework/platform/fileobject.h"

#include <QSettings>

#include <optional>

namespace {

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
    if (!SettingsFile::readOpened(current, content, reason))
        return false;
    // Text the INI writer cannot hold (UTF-16, a NUL byte) would be lost by a rewrite.
    reason = SettingsFile::notText(content);
    if (reason.isEmpty())
        return true;
    SettingsFile::keepUnwritten(target, reason);
    return false;
}

// Common keys, and every key of the write-only "common" module, go to the "common" group.
bool setValues(QSettings &ini, bool commonOnly, const ConfigValues &values)
{
    values.visit([&](const QString &tool, const QString &key, const QVariant &value, bool writeOnly) {
        const bool common = (writeOnly && tool == ConfigText::commonModule) || ConfigValues::isCommonKey(key);
        if (!commonOnly || common)
            ini.setValue((common ? ConfigText::commonModule : tool) + QLatin1Char('/') + key, value);
        return true;
    });
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace

void FallbackMirror::locate()
{
    m_path = ConfigText::layoutPath(Paths::dbDir()) + QStringLiteral("fallback.ini");
}

void FallbackMirror::load(ConfigValues &values)
{
    loaded = values.use(m_path, read(m_path, values.module()));
    if (loaded)
        qCInfo(lcConfig, "Loaded settings from fallback.ini");
}

bool FallbackMirror::takeOver(ConfigValues &values)
{
    if (!loaded && !values.use(m_path, read(m_path, values.module())))
        return false;
    inUse = true;
    return true;
}

QMap<QString, QVariant> FallbackMirror::read(const QString &path, const QString &module)
{
    if (path.isEmpty())
        return {};
    TakenValues taken;
    if (!taken.take(SettingsFile::read(path), module))
        return {};
    if (!taken.leftOut().isEmpty())
        SettingsFile::leaveOut(path, taken.leftOut());
    return taken.values();
}

bool FallbackMirror::write(const QString &path, bool commonOnly, const ConfigValues &values)
{
    // The db directory is open to every local user: the file is never written through its name.
    // The INI writer works on a private draft of it, which then takes the name's place.
    const QString target = ConfigText::nativeFile(path);
    const SettingsLock lock(target);
    if (!lock.isLocked())
        return false;
    QByteArray content;
    int permissions = -1;
    if (!readCurrentFile(target, content, permissions))
        return false;
    const IniEncoding encoding(content);
    IniCopy draft(encoding.readable());
    if (!draft.isValid() || !draft.settings().isWritable()
        || !setValues(draft.settings(), commonOnly, values))
        return false;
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
