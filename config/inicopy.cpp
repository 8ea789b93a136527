/*
 * Gives each IniCopy its own file in one private directory shared by the whole process. Files are
 * named copy-N from an atomic counter, so copies made at the same time get different names. The
 * constructor writes the content there and opens QSettings on the file only when that write
 * succeeded. content reads the file back after edits, and the destructor closes QSettings before
 * removing the file.
 */
#include "config/inicopy.h"

#include "framework/platform/lasterror.h"
#include "framework/platform/privatedirectory.h"

#include <atomic>

namespace {

Platform::PrivateDirectory &directory()
{
    static Platform::PrivateDirectory copies;
    return copies;
}

QString uniqueName()
{
    static std::atomic<unsigned> made { 0 };
    return QStringLiteral("copy-%1.ini").arg(++made);
}

} // namespace

IniCopy::IniCopy(const QByteArray &content)
    : m_name(uniqueName())
    , m_valid(write(m_name, content))
    , m_settings(std::make_unique<QSettings>(m_valid ? path(m_name) : QString(), QSettings::IniFormat))
{ }

IniCopy::~IniCopy()
{
    // QSettings is reset first so that it syncs and lets go of the file before the file is
    // removed.
    m_settings.reset();
    remove(m_name);
}

std::optional<QByteArray> IniCopy::content() const
{
    if (!m_valid)
        return std::nullopt;
    return read(m_name);
}

QString IniCopy::path(const QString &name)
{
    return QString::fromStdString(directory().path()) + QLatin1Char('/') + name;
}

bool IniCopy::makeDirectory(const QString &name)
{
    return directory().makeDirectory(name.toStdString()) == Platform::ErrorSuccess;
}

bool IniCopy::write(const QString &name, const QByteArray &content)
{
    if (directory().writeFile(name.toStdString(), content.toStdString()) == Platform::ErrorSuccess)
        return true;
    // Whatever the failed write left is removed, so a copy that is not valid leaves no file
    // behind.
    remove(name);
    return false;
}

std::optional<QByteArray> IniCopy::read(const QString &name)
{
    std::string content;
    if (directory().readFile(name.toStdString(), content) != Platform::ErrorSuccess)
        return std::nullopt;
    return QByteArray::fromStdString(content);
}

void IniCopy::remove(const QString &name) { directory().removeFile(name.toStdString()); }
