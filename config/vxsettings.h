#pragma once

#include "config/iniencoding.h"

#include <QByteArray>
#include <QHash>
#include <QSettings>
#include <QVariant>

#include <optional>

namespace vx {

// Base of the INI settings objects. The first construction in the process fixes the
// INI directories from the layout: user scope the ini directory, system scope the
// presets directory.
//
// The ini directory is open to every local user, so its files are never opened by name
// for QSettings: each construction reads them through one descriptor into a private
// copy that QSettings works on, and a change is written back, under the file's lock,
// as a new file that replaces the old one, at sync(), when the object syncs on its own
// and when it goes.
class VxSettings : public QSettings
{
public:
    // The user scope reads its file in the ini directory over the one in the presets directory;
    // the system scope reads and writes the presets directory's alone.
    VxSettings(const QString &organization, QSettings::Scope scope, QObject *parent);
    ~VxSettings() override;

    // As QSettings::sync() on the files themselves: reads again what other programs changed, with
    // the object's pending changes over it, and writes the change back. QSettings::sync() called
    // on the base works on the private copies alone; the object then writes back when it goes.
    void sync();

    // A key's path in the file ("Section/key", or a top-level key) and its default.
    struct KeyEntry
    {
        QString path;
        QVariant defaultValue;
    };
    using KeyTable = QHash<int, KeyEntry>;

protected:
    bool event(QEvent *event) override;

    // A key outside the table has no path: nothing is read, written or removed.
    QVariant tableValue(const KeyTable &table, int key) const;
    void setTableValue(const KeyTable &table, int key, const QVariant &value);
    void removeTableValue(const KeyTable &table, int key);

private:
    // The copies brought up to the files before the QSettings base reads them.
    struct PreparedCopy
    {
        QSettings::Scope scope;
        std::optional<IniEncoding> known;
        // The presets' file, for a user-scope object.
        std::optional<IniEncoding> fallback;
    };

    VxSettings(const QString &organization, PreparedCopy prepared, QObject *parent);
    static PreparedCopy prepareCopy(const QString &organization, QSettings::Scope scope);
    void writeBack();
    void know(std::optional<IniEncoding> text);
    bool readsInvalidBytes(const QString &path) const;
    bool makeDirectory() const;

    QString m_organization;
    QSettings::Scope m_scope;
    bool m_changed = false;
    // The file's text as last read or written; nothing when it was not read (kept unread, or
    // another object), and then it is never written.
    std::optional<IniEncoding> m_known;
    // The presets' file that a user-scope object falls back on, as last read.
    std::optional<IniEncoding> m_fallback;
    // Paths the object set (true) or removed (false) since its copy took the known text.
    QHash<QString, bool> m_ownChanges;
};

} // namespace vx
