#include "tests/support/testtcpbus.h"

#include "tests/support/helperprocess.h"
#include "tests/support/testbus.h"

namespace {

// Port 0: the daemon picks a free port and prints it in its address. Anonymous clients,
// because the tools' bus library has no cookie store to share with the daemon here.
QByteArray transport(const QString &host)
{
    const QByteArray family = host.contains(QLatin1Char('%')) ? "ipv6" : "ipv4";
    return "  <listen>tcp:host=" + host.toLatin1() + ",bind=" + host.toLatin1() + ",port=0,family=" + family
        + "</listen>\n"
          "  <auth>ANONYMOUS</auth>\n"
          "  <allow_anonymous/>\n";
}

} // namespace

TestTcpBus::TestTcpBus(const QStringList &wrapper, const QString &host)
{
    const QString file = TestSupport::writeOpenBusConfig(m_dir, transport(host));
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
