/*
 * Builds the name-to-architecture table once per object and answers both properties from it. The
 * operating system is fixed at compile time, while the architecture is the CPU name Qt reports,
 * looked up in that table.
 */
#include "framework/system/osinfo.h"

#include <QSysInfo>

Q_LOGGING_CATEGORY(lcOsInfo, "osinfo")

namespace {

[[maybe_unused]] const int s_osVariantId = qRegisterMetaType<OsInfo::OsVariant>("OsInfo::OsVariant");
[[maybe_unused]] const int s_architectureVariantId
    = qRegisterMetaType<OsInfo::ArchitectureVariant>("OsInfo::ArchitectureVariant");

} // namespace

OsInfo::OsInfo(QObject *parent)
    : QObject(parent)
    , m_architectures {
        { QStringLiteral("Any"), Arch_Any },       { QStringLiteral("any"), Arch_Any },
        { QStringLiteral("x86_64"), Arch_x86_64 }, { QStringLiteral("i686"), Arch_i686 },
        { QStringLiteral("i386"), Arch_i686 },     { QStringLiteral("i486"), Arch_i686 },
        { QStringLiteral("i586"), Arch_i686 },
    }
{ }

OsInfo::OsVariant OsInfo::operatingsystem() const
{
#if defined(Q_OS_WIN)
    return OS_Windows;
#elif defined(Q_OS_LINUX)
    return OS_GNULinux;
#else
    return OS_Unknown;
#endif
}

OsInfo::ArchitectureVariant OsInfo::architecture() const
{
    return architectureOf(QSysInfo::currentCpuArchitecture());
}

OsInfo::ArchitectureVariant OsInfo::architectureOf(const QString &name) const
{
    // The lookup is exact and case-sensitive: "i386" gives Arch_i686 and "any" gives Arch_Any,
    // while a name outside the table, any ARM name included, logs a warning and gives
    // Arch_Unknown.
    const auto it = m_architectures.constFind(name);
    if (it != m_architectures.constEnd())
        return it.value();
    qCWarning(lcOsInfo, "No mapping found for architecture '%s'", name.toUtf8().constData());
    return Arch_Unknown;
}

#include "moc_osinfo.cpp"
