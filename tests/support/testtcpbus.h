#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private dbus-daemon on a TCP port of the loopback interface (or of another address of this
// machine), as the installation runs it. Over TCP the bus cannot tell the process behind a name.
class TestTcpBus
{
public:
    // wrapper runs the daemon as another user (dropPrivileges()); host is the address it listens on, escaped
    // as a bus address value ("%3a%3a1" for an IPv6 address).
    explicit TestTcpBus(const QStringList &wrapper = {}, const QString &host = QStringLiteral("127.0.0.1"));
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
