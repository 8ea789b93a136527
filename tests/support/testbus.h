#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// Starts dbus-daemon with arguments that include --print-address=1 and waits until it prints the
// address it listens on; on failure the daemon is stopped and error says why. wrapper is put in
// front of it (dropPrivileges(), to run it as another user).
bool startBusDaemon(QProcess &daemon, const QStringList &arguments, QString &address, QString &error,
                    const QStringList &wrapper = {});

// Writes the configuration of a bus that every user may use into dir, with the transport's listen
// and auth elements, and opens both to every user, so that a daemon run as another user can read
// it; the file's path, or empty.
QString writeOpenBusConfig(const QTemporaryDir &dir, const QByteArray &transport);

} // namespace TestSupport

// A private dbus-daemon on a Unix socket, for the life of the object.
// On a Unix socket the bus can tell the pid behind a name, which the tools rely on.
class TestBus
{
public:
    // Who may connect: the daemon's own user (a session bus), or every user (a bus whose policy
    // lets anyone in and whose socket every local user reaches).
    enum Callers { DaemonUser, Everyone };

    // wrapper runs the daemon as another user (dropPrivileges()).
    explicit TestBus(Callers callers = DaemonUser, const QStringList &wrapper = {});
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
