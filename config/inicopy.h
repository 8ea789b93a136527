#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// An INI file's bytes, read or edited by QSettings in a directory that only this process's user
// may enter, made once per process. QSettings gets paths that reach that directory through its
// descriptor, so the INI reader and writer, their lock and save files included, never open a name
// that someone else can change, whatever the temporary directory is.
class IniCopy
{
public:
    explicit IniCopy(const QByteArray &content);
    ~IniCopy();
    IniCopy(const IniCopy &) = delete;
    IniCopy &operator=(const IniCopy &) = delete;

    // False when the copy could not be made; settings() then holds nothing.
    bool isValid() const { return m_valid; }
    QSettings &settings() { return *m_settings; }
    // The file's bytes after settings().sync(); nothing when they cannot be read.
    std::optional<QByteArray> content() const;

    // Named entries of the same directory ("user/box.ini"), for copies that QSettings finds by
    // its own paths. A copy that cannot be written is removed: it never holds an older text.
    static QString path(const QString &name);
    static bool makeDirectory(const QString &name);
    static bool write(const QString &name, const QByteArray &content);
    static std::optional<QByteArray> read(const QString &name);
    static void remove(const QString &name);

private:
    QString m_name;
    bool m_valid = false;
    std::unique_ptr<QSettings> m_settings;
};
