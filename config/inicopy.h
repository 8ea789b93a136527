#pragma once

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// An INI file's bytes, read or edited by QSettings in a directory that only this process's user
// may enter, so that the INI reader never opens a name someone else can change.
class IniCopy
{
public:
    explicit IniCopy(const QByteArray &content);

    // False when the copy could not be made; settings() then holds nothing.
    bool isValid() const { return m_valid; }
    QSettings &settings() { return *m_settings; }
    // The file's bytes after settings().sync(); nothing when they cannot be read.
    std::optional<QByteArray> content() const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    std::unique_ptr<QSettings> m_settings;
};
