#include "config/vxsettings.h"

#include "framework/core/paths.h"
#include "framework/platform/nativepath.h"

#include <mutex>

namespace vx {

namespace {

std::once_flag s_iniPathsSet;

QString nativeDir(const std::string &layoutDir)
{
    return QString::fromStdString(Platform::nativePath(layoutDir));
}

void setIniPaths()
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nativeDir(Paths::iniDir()));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, nativeDir(Paths::presetsDir()));
}

} // namespace

VxSettings::VxSettings(const QString &organization, int scope, QObject *parent)
    : QSettings(QSettings::IniFormat, prepareScope(scope), organization, QString(), parent)
{ }

// Runs before the QSettings base is built, which reads the paths.
QSettings::Scope VxSettings::prepareScope(int scope)
{
    std::call_once(s_iniPathsSet, setIniPaths);
    return scope == 1 ? QSettings::SystemScope : QSettings::UserScope;
}

QVariant VxSettings::tableValue(const KeyTable &table, int key) const
{
    const auto entry = table.constFind(key);
    if (entry == table.constEnd())
        return QVariant();
    return value(entry->path, entry->defaultValue);
}

void VxSettings::setTableValue(const KeyTable &table, int key, const QVariant &value)
{
    const auto entry = table.constFind(key);
    if (entry != table.constEnd())
        setValue(entry->path, value);
}

// QSettings::remove with an empty path would clear the whole file.
void VxSettings::removeTableValue(const KeyTable &table, int key)
{
    const auto entry = table.constFind(key);
    if (entry != table.constEnd())
        remove(entry->path);
}

} // namespace vx
