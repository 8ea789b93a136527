#include "tests/support/testbus.h"

#include "tests/support/helperprocess.h"

namespace {

const int startTimeoutMs = 10000;

} // namespace

bool TestSupport::startBusDaemon(QProcess &daemon, const QStringList &arguments, QString &address,
                                 QString &error)
{
    endWithParent(daemon);
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    daemon.start(QStringLiteral("dbus-daemon"), arguments);
    if (!daemon.waitForStarted(startTimeoutMs)) {
        error = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
        return false;
    }
    // The daemon prints its address once it listens.
    while (!daemon.canReadLine()) {
        if (!daemon.waitForReadyRead(startTimeoutMs)) {
            error = QStringLiteral("dbus-daemon printed no address: ")
                + QString::fromLocal8Bit(daemon.readAllStandardError());
            stopProcess(daemon);
            return false;
        }
    }
    address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
    return true;
}

TestBus::TestBus()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory for the bus socket");
        return;
    }
    const QString listen = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
    TestSupport::startBusDaemon(m_daemon,
                                { QStringLiteral("--session"), QStringLiteral("--nofork"),
                                  QStringLiteral("--nopidfile"), QStringLiteral("--address=") + listen,
                                  QStringLiteral("--print-address=1") },
                                m_address, m_error);
}

TestBus::~TestBus() { TestSupport::stopProcess(m_daemon); }
