#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// Starts dbus-daemon with arguments that include --print-address=1 and waits until it prints the
// address it listens on; on failure the daemon is stopped and error says why.
bool startBusDaemon(QProcess &daemon, const QStringList &arguments, QString &address, QString &error);

} // namespace TestSupport

// A private dbus-daemon on a Unix socket, for the life of the object.
// On a Unix socket the bus can tell the pid behind a name, which the tools rely on.
class TestBus
{
public:
    TestBus();
    ~TestBus();
    TestBus(const TestBus &) = delete;
    TestBus &operator=(const TestBus &) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }
    qint64 daemonPid() const { return m_daemon.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
