/*
 * Changes a /proc/sys value for the lifetime of one object and writes the previous value back on
 * destruction.
 */
#include "tests/support/kernelsetting.h"

#include <QFile>

namespace TestSupport {

namespace {

QByteArray readSetting(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

bool writeSetting(const QString &path, const QByteArray &value)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(value + '\n') == value.size() + 1 && file.flush();
}

} // namespace

KernelSetting::KernelSetting(const QString &name, const QByteArray &value)
    : m_path(QStringLiteral("/proc/sys/") + QString(name).replace(QLatin1Char('.'), QLatin1Char('/')))
    , m_before(readSetting(m_path))
{
    // The setting counts as set only if the old value could be read and the new one reads back
    // exactly. An unreadable setting is neither written nor restored.
    m_set = !m_before.isEmpty() && writeSetting(m_path, value) && readSetting(m_path) == value;
}

KernelSetting::~KernelSetting()
{
    if (!m_before.isEmpty())
        writeSetting(m_path, m_before);
}

} // namespace TestSupport
