#include "config/vxsettings.h"

#include "config/inicopy.h"
#include "config/iniencoding.h"
#include "config/settingsfile.h"
#include "config/settingslock.h"
#include "framework/core/filereplacement.h"
#include "framework/core/paths.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <QEvent>

#include <mutex>
#include <utility>

namespace vx {

namespace {

std::once_flag s_iniPathsSet;

// The layout's directories as the first construction found them.
struct Directories
{
    QString ini;
    QString presets;
};

Directories &directories()
{
    static Directories dirs;
    return dirs;
}

// The private copies that QSettings reads and writes, one directory per scope.
QString copyDir(QSettings::Scope scope)
{
    return scope == QSettings::SystemScope ? QStringLiteral("system") : QStringLiteral("user");
}

QString copyFile(QSettings::Scope scope, const QString &organization)
{
    return copyDir(scope) + QLatin1Char('/') + organization + QStringLiteral(".ini");
}

QString layoutDirectory(QSettings::Scope scope)
{
    return scope == QSettings::SystemScope ? directories().presets : directories().ini;
}

QString layoutFile(QSettings::Scope scope, const QString &organization)
{
    return layoutDirectory(scope) + organization + QStringLiteral(".ini");
}

QString nativeFile(const QString &layoutPath)
{
    return QString::fromStdString(Platform::nativePath(layoutPath.toStdString()));
}

void setIniPaths()
{
    Directories &dirs = directories();
    dirs.ini = QString::fromStdString(Paths::iniDir());
    dirs.presets = QString::fromStdString(Paths::presetsDir());
    for (QSettings::Scope scope : { QSettings::UserScope, QSettings::SystemScope }) {
        IniCopy::makeDirectory(copyDir(scope));
        QSettings::setPath(QSettings::IniFormat, scope, IniCopy::path(copyDir(scope)));
    }
}

// Brings the private copy up to the file's current text, unless that is still the text last
// known, which the copy may hold changes on: the text, or nothing when the file stands there but
// is not read or the copy cannot be written (its copy is then removed, so it reads as empty). A
// text read before (previous) is not warned about again.
std::optional<IniEncoding> refreshCopy(QSettings::Scope scope, const QString &organization,
                                       const std::optional<IniEncoding> &known = std::nullopt,
                                       const std::optional<IniEncoding> &previous = std::nullopt,
                                       int *permissions = nullptr)
{
    const QString layout = layoutFile(scope, organization);
    const SettingsFile::Text text = SettingsFile::read(layout, permissions);
    const QString copy = copyFile(scope, organization);
    if (text.state != SettingsFile::State::Read && text.state != SettingsFile::State::Missing) {
        IniCopy::remove(copy);
        return std::nullopt;
    }
    if (known && known->content() == text.bytes)
        return known;
    if (text.state == SettingsFile::State::Missing) {
        IniCopy::remove(copy);
        return IniEncoding(QByteArray());
    }
    const bool readBefore = previous && previous->content() == text.bytes;
    const IniEncoding encoding = readBefore ? *previous : IniEncoding(text.bytes);
    if (!readBefore && !encoding.dependentKeys().isEmpty())
        SettingsFile::leaveOut(layout, encoding.dependentKeys());
    // An unchanged copy stays as it is, so that other objects on it see no change.
    if (IniCopy::read(copy) == encoding.readable())
        return encoding;
    if (!IniCopy::write(copy, encoding.readable()))
        return std::nullopt;
    return encoding;
}

} // namespace

VxSettings::VxSettings(const QString &organization, QSettings::Scope scope, QObject *parent)
    : VxSettings(organization, prepareCopy(organization, scope), parent)
{ }

VxSettings::VxSettings(const QString &organization, PreparedCopy prepared, QObject *parent)
    : QSettings(QSettings::IniFormat, prepared.scope, organization, QString(), parent)
    , m_organization(organization)
    , m_scope(prepared.scope)
    , m_known(std::move(prepared.known))
    , m_fallback(std::move(prepared.fallback))
{ }

VxSettings::~VxSettings() { writeBack(); }

void VxSettings::sync() { writeBack(); }

// Runs before the QSettings base is built, which reads the paths and the files.
VxSettings::PreparedCopy VxSettings::prepareCopy(const QString &organization, QSettings::Scope scope)
{
    std::call_once(s_iniPathsSet, setIniPaths);
    // A user-scope object falls back on the system file too.
    std::optional<IniEncoding> fallback;
    if (scope != QSettings::SystemScope)
        fallback = refreshCopy(QSettings::SystemScope, organization);
    return { scope, refreshCopy(scope, organization), std::move(fallback) };
}

bool VxSettings::event(QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QSettings::event(event);
    writeBack();
    return true;
}

void VxSettings::writeBack()
{
    const QString copy = copyFile(m_scope, m_organization);
    // Other programs' changes reach the object as a sync of QSettings brings them: the copies
    // take the files' current texts, which QSettings then reads again under its pending changes.
    if (m_scope != QSettings::SystemScope)
        m_fallback = refreshCopy(QSettings::SystemScope, m_organization, std::nullopt, m_fallback);
    if (!m_changed) {
        know(refreshCopy(m_scope, m_organization, m_known));
        QSettings::sync();
        if (!m_known || IniCopy::read(copy).value_or(QByteArray()) == m_known->readable())
            return;
    }
    // A file kept unread is never replaced by one that lost its content.
    if (!m_known)
        return;
    const QString target = nativeFile(layoutFile(m_scope, m_organization));
    if (!makeDirectory())
        return;
    const SettingsLock lock(target);
    if (!lock.isLocked())
        return;
    int permissions = -1;
    // What others wrote meanwhile is merged by the sync below, as QSettings merges a changed file.
    const std::optional<IniEncoding> current
        = m_changed ? refreshCopy(m_scope, m_organization, m_known, std::nullopt, &permissions) : m_known;
    if (!current)
        return;
    QSettings::sync();
    m_changed = false;
    const std::optional<QByteArray> written = IniCopy::read(copy);
    if (!written || *written == current->readable())
        return;
    QString reason;
    const std::optional<QByteArray> text = current->restored(*written, reason);
    if (!text) {
        SettingsFile::keepUnwritten(target, reason);
        return;
    }
    if (*text == current->content() || !FileReplacement::replace(target, *text, permissions))
        return;
    know(IniEncoding(*text));
    // Keys with such bytes come back from QSettings spelt as its escapes: the copy takes the form
    // that a later read gives, so that it counts as unchanged.
    if (m_known->readable() != *written)
        IniCopy::write(copy, m_known->readable());
}

// The object's own changes stand over the text until the copy takes another one.
void VxSettings::know(std::optional<IniEncoding> text)
{
    const bool same = text && m_known && text->content() == m_known->content();
    m_known = std::move(text);
    if (!same)
        m_ownChanges.clear();
}

// The INI writer made the file's directory when it was missing; so does this, without a link.
bool VxSettings::makeDirectory() const
{
    Platform::FileObject directory;
    return Platform::createDirectoryObject(Platform::nativePath(layoutDirectory(m_scope).toStdString()),
                                           directory)
        == Platform::ErrorSuccess;
}

QVariant VxSettings::tableValue(const KeyTable &table, int key) const
{
    const auto entry = table.constFind(key);
    if (entry == table.constEnd())
        return QVariant();
    if (readsInvalidBytes(entry->path))
        return entry->defaultValue;
    return value(entry->path, entry->defaultValue);
}

// Whether QSettings' value at path depends on bytes that are not UTF-8: the object's own change
// stands over its file, and its file over the presets' file it falls back on.
bool VxSettings::readsInvalidBytes(const QString &path) const
{
    const auto change = m_ownChanges.constFind(path);
    const bool removed = change != m_ownChanges.constEnd() && !*change;
    if (change != m_ownChanges.constEnd() && *change)
        return false;
    if (!removed && m_known && m_known->dependsOnInvalidBytes(path))
        return true;
    if (m_scope == QSettings::SystemScope || !m_fallback || !m_fallback->dependsOnInvalidBytes(path))
        return false;
    return removed || !m_known || !m_known->holds(path);
}

void VxSettings::setTableValue(const KeyTable &table, int key, const QVariant &value)
{
    const auto entry = table.constFind(key);
    if (entry == table.constEnd())
        return;
    setValue(entry->path, value);
    m_ownChanges.insert(entry->path, true);
    m_changed = true;
}

// QSettings::remove with an empty path would clear the whole file.
void VxSettings::removeTableValue(const KeyTable &table, int key)
{
    const auto entry = table.constFind(key);
    if (entry == table.constEnd())
        return;
    remove(entry->path);
    m_ownChanges.insert(entry->path, false);
    m_changed = true;
}

} // namespace vx
