#include "tests/support/testbus.h"

#include "tests/support/helperprocess.h"

namespace {

const int startTimeoutMs = 10000;

} // namespace

TestBus::TestBus()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory for the bus socket");
        return;
    }
    const QString listen = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
    TestSupport::endWithParent(m_daemon);
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--address=") + listen, QStringLiteral("--print-address=1") });
    if (!m_daemon.waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // The daemon prints its address once it listens.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(startTimeoutMs)) {
            m_error = QStringLiteral("dbus-daemon printed no address: ")
                + QString::fromLocal8Bit(m_daemon.readAllStandardError());
            TestSupport::stopProcess(m_daemon);
            return;
        }
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
}

TestBus::~TestBus() { TestSupport::stopProcess(m_daemon); }
