#include "tests/support/testtcpbus.h"

#include "tests/support/helperprocess.h"
#include "tests/support/testbus.h"

namespace {

// Port 0: the daemon picks a free port and prints it in its address. Anonymous clients,
// because the tools' bus library has no cookie store to share with the daemon here.
const char transport[] = "  <listen>tcp:host=127.0.0.1,bind=127.0.0.1,port=0,family=ipv4</listen>\n"
                         "  <auth>ANONYMOUS</auth>\n"
                         "  <allow_anonymous/>\n";

} // namespace

TestTcpBus::TestTcpBus(const QStringList &wrapper)
{
    const QString file = TestSupport::writeOpenBusConfig(m_dir, transport);
    if (file.isEmpty()) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    TestSupport::startBusDaemon(m_daemon,
                                { QStringLiteral("--config-file=") + file, QStringLiteral("--nofork"),
                                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") },
                                m_address, m_error, wrapper);
}

TestTcpBus::~TestTcpBus() { TestSupport::stopProcess(m_daemon); }
