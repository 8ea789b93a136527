#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(lcOsInfo)

// Which operating system and processor architecture the program runs on, readable
// through the meta-object system.
class OsInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(OsVariant operatingsystem READ operatingsystem CONSTANT)
    Q_PROPERTY(ArchitectureVariant architecture READ architecture CONSTANT)

public:
    enum OsVariant { OS_Unknown = 0, OS_Any = 1, OS_GNULinux = 2, OS_Windows = 3 };
    Q_ENUM(OsVariant)

    enum ArchitectureVariant {
        Arch_Unknown = 0,
        Arch_Any = 1,
        Arch_x86_64 = 2,
        Arch_i686 = 3,
        Arch_armv6 = 4,
        Arch_armv7 = 5,
        Arch_aarch64 = 6
    };
    Q_ENUM(ArchitectureVariant)

    explicit OsInfo(QObject *parent = nullptr);

    // The platform the program is built for.
    OsVariant operatingsystem() const;
    ArchitectureVariant architecture() const;
    // The value for a processor architecture name as the application framework
    // reports it; unknown names are warned about and give Arch_Unknown.
    ArchitectureVariant architectureOf(const QString &name) const;

private:
    QMap<QString, ArchitectureVariant> m_architectures;
};
