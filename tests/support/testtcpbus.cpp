#include "tests/support/testtcpbus.h"

#include "tests/support/helperprocess.h"

#include <QFile>

namespace {

const int startTimeoutMs = 10000;

// Port 0: the daemon picks a free port and prints it in its address. Anonymous clients,
// because the tools' bus library has no cookie store to share with the daemon here.
const char config[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>tcp:host=127.0.0.1,bind=127.0.0.1,port=0,family=ipv4</listen>
  <auth>ANONYMOUS</auth>
  <allow_anonymous/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

TestTcpBus::TestTcpBus()
{
    QFile file(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(config) < 0) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    file.close();
    TestSupport::endWithParent(m_daemon);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   { QStringLiteral("--config-file=") + file.fileName(), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") });
    if (!m_daemon.waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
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

TestTcpBus::~TestTcpBus() { TestSupport::stopProcess(m_daemon); }
