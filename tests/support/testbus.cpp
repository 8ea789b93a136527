/*
 * Starts private dbus-daemon instances for tests. writeOpenBusConfig writes a configuration that
 * lets everyone in, startBusDaemon launches the daemon and takes its first output line as the
 * address, and TestBus combines them on a Unix socket inside its own temporary directory.
 * Permissions are widened so a daemon run as another user through wrapper, or clients of other
 * users, can reach the directory and socket. Any failed step leaves the address empty and the
 * reason in the error; the destructor stops the daemon.
 */
#include "tests/support/testbus.h"

#include "tests/support/helperprocess.h"

#include <QFile>

namespace {

// This limit applies to each wait separately: the start, then every wait for output. A full start
// can therefore take longer than this.
const int startTimeoutMs = 10000;

// Every user may connect, own any name and send anything; transport gives the listen and auth
// elements.
QByteArray openConfig(const QByteArray &transport)
{
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
)" + transport
        + R"(  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

} // namespace

QString TestSupport::writeOpenBusConfig(const QTemporaryDir &dir, const QByteArray &transport)
{
    const QByteArray config = openConfig(transport);
    QFile file(dir.filePath(QStringLiteral("bus.conf")));
    // A failed open or a short write gives an empty path, which callers treat as failure.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return QString();
    file.close();
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions enterable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // The file becomes readable by all but writable only by the owner. The directory gains read
    // and enter rights for all, so a daemon under another user can open the file, but others get
    // no write right.
    if (!file.setPermissions(readable | QFile::WriteOwner)
        || !QFile::setPermissions(dir.path(), readable | enterable | QFile::WriteOwner))
        return QString();
    return file.fileName();
}

bool TestSupport::startBusDaemon(QProcess &daemon, const QStringList &arguments, QString &address,
                                 QString &error, const QStringList &wrapper)
{
    endWithParent(daemon);
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList command = wrapper;
    command << QStringLiteral("dbus-daemon") << arguments;
    // takeFirst makes the wrapper's first word the program when a wrapper is given, and
    // dbus-daemon otherwise. For example, wrapper {A, B} runs A with B, dbus-daemon and the
    // arguments.
    daemon.start(command.takeFirst(), command);
    if (!daemon.waitForStarted(startTimeoutMs)) {
        error = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
        return false;
    }
    // The daemon prints its address once it listens.
    while (!daemon.canReadLine()) {
        // Only whole lines are taken. If a wait times out, or the daemon exits with no output
        // line, the daemon is stopped and its standard error becomes the message.
        if (!daemon.waitForReadyRead(startTimeoutMs)) {
            error = QStringLiteral("dbus-daemon printed no address: ")
                + QString::fromLocal8Bit(daemon.readAllStandardError());
            stopProcess(daemon);
            return false;
        }
    }
    // Only the first line is read; with --print-address=1 it is the address, and trimming removes
    // the newline.
    address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
    return true;
}

TestBus::TestBus(Callers callers, const QStringList &wrapper)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory for the bus socket");
        return;
    }
    // The daemon's own session configuration; only Everyone needs the written open configuration.
    QString config = QStringLiteral("--session");
    if (callers == Everyone) {
        // The listen element is replaced by the daemon's address argument.
        const QString file = TestSupport::writeOpenBusConfig(
            m_dir, "  <listen>unix:tmpdir=/tmp</listen>\n  <auth>EXTERNAL</auth>\n");
        if (file.isEmpty()) {
            m_error = QStringLiteral("cannot write the bus configuration");
            return;
        }
        config = QStringLiteral("--config-file=") + file;
    }
    // Another user's daemon makes its socket in the directory.
    const QFile::Permissions everything = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
        | QFile::ExeOther;
    // Only with a wrapper: the directory is opened fully so the daemon's other user can create the
    // socket in it.
    if (!wrapper.isEmpty() && !QFile::setPermissions(m_dir.path(), everything)) {
        m_error = QStringLiteral("cannot open the bus directory to its daemon");
        return;
    }
    // The socket is always named bus inside the private directory, whichever configuration is
    // used.
    const QString listen = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
    // The result is not checked here; on failure startBusDaemon leaves m_address empty and fills
    // m_error.
    TestSupport::startBusDaemon(m_daemon,
                                { config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                  QStringLiteral("--address=") + listen,
                                  QStringLiteral("--print-address=1") },
                                m_address, m_error, wrapper);
    const QFile::Permissions traversable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Runs only for Everyone after a successful start. Without a wrapper the directory is narrowed
    // to traversable by all, and the owner can still write; with a wrapper it stays fully open.
    // The socket is then opened to all. If either step fails the address is cleared, so isValid
    // turns false.
    if (callers == Everyone && !m_address.isEmpty()
        && !((!wrapper.isEmpty() || QFile::setPermissions(m_dir.path(), traversable))
             && QFile::setPermissions(m_dir.filePath(QStringLiteral("bus")), everything))) {
        m_address.clear();
        m_error = QStringLiteral("cannot open the bus socket to every user");
    }
}

// Stops the daemon before m_dir is removed, since members are destroyed after this body runs.
TestBus::~TestBus() { TestSupport::stopProcess(m_daemon); }
