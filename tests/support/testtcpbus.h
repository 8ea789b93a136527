#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private dbus-daemon on a TCP port of the loopback interface, as the installation runs
// it. Over TCP the bus cannot tell the process behind a name.
class TestTcpBus
{
public:
    // wrapper runs the daemon as another user (dropPrivileges()).
    explicit TestTcpBus(const QStringList &wrapper = {});
    ~TestTcpBus();
    TestTcpBus(const TestTcpBus &) = delete;
    TestTcpBus &operator=(const TestTcpBus &) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
