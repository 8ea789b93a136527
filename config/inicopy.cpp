#include "config/inicopy.h"

#include <QFile>

namespace {

QString copyName(const QTemporaryDir &dir) { return dir.filePath(QStringLiteral("copy.ini")); }

bool writeCopy(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(content) == content.size()
        && file.flush();
}

} // namespace

IniCopy::IniCopy(const QByteArray &content)
    : m_valid(m_dir.isValid() && writeCopy(copyName(m_dir), content))
    , m_settings(std::make_unique<QSettings>(m_valid ? copyName(m_dir) : QString(), QSettings::IniFormat))
{ }

std::optional<QByteArray> IniCopy::content() const
{
    // The INI writer puts a new file in the copy's place.
    QFile file(copyName(m_dir));
    if (!m_valid || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
