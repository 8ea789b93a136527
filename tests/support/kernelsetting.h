#pragma once

#include <QByteArray>
#include <QString>

namespace TestSupport {

// A kernel setting under /proc/sys changed for one test and put back when the object goes, also
// when the test fails half-way.
class KernelSetting
{
public:
    // name as sysctl writes it with dots, e.g. "fs.protected_hardlinks".
    KernelSetting(const QString &name, const QByteArray &value);
    ~KernelSetting();
    KernelSetting(const KernelSetting &) = delete;
    KernelSetting &operator=(const KernelSetting &) = delete;

    bool isSet() const { return m_set; }

private:
    QString m_path;
    QByteArray m_before;
    bool m_set = false;
};

} // namespace TestSupport
