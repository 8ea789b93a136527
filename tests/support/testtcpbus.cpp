#include "tests/support/testtcpbus.h"

#include "tests/support/helperprocess.h"
#include "tests/support/testbus.h"

#include <QFile>

namespace {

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
    TestSupport::startBusDaemon(m_daemon,
                                { QStringLiteral("--config-file=") + file.fileName(),
                                  QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                  QStringLiteral("--print-address=1") },
                                m_address, m_error);
}

TestTcpBus::~TestTcpBus() { TestSupport::stopProcess(m_daemon); }
