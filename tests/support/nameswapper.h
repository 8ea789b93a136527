#pragma once

#include <QProcess>
#include <QString>

namespace TestSupport {

// The hostile member of users exchanging two names in a loop (renameat2 with RENAME_EXCHANGE),
// as fast as it can, from start() until the object goes: a name then stands for each of the two
// objects in turn, between any two look-ups of it.
class NameSwapper
{
public:
    NameSwapper(const QString &first, const QString &second);
    ~NameSwapper();
    NameSwapper(const NameSwapper &) = delete;
    NameSwapper &operator=(const NameSwapper &) = delete;

    // True once the loop has exchanged the names at least once.
    bool start();

private:
    QString m_first;
    QString m_second;
    QProcess m_process;
};

} // namespace TestSupport
