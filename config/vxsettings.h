#pragma once

#include <QHash>
#include <QSettings>
#include <QVariant>

namespace vx {

// Base of the INI settings objects. The first construction in the process fixes the
// INI directories from the layout: user scope the ini directory, system scope the
// presets directory.
class VxSettings : public QSettings
{
public:
    // Scope selector 1 is the system scope, any other value the user scope.
    VxSettings(const QString &organization, int scope, QObject *parent);

    // A key's path in the file ("Section/key", or a top-level key) and its default.
    struct KeyEntry
    {
        QString path;
        QVariant defaultValue;
    };
    using KeyTable = QHash<int, KeyEntry>;

protected:
    // A key outside the table has no path: nothing is read, written or removed.
    QVariant tableValue(const KeyTable &table, int key) const;
    void setTableValue(const KeyTable &table, int key, const QVariant &value);
    void removeTableValue(const KeyTable &table, int key);

private:
    static QSettings::Scope prepareScope(int scope);
};

} // namespace vx
