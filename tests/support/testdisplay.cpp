/*
 * Starts a private Xvfb server with one screen per requested size. The server writes its display
 * number on standard output once it is ready; that number is kept as a DISPLAY value. Any failure
 * leaves the display empty with an error, and the destructor stops the server.
 */
#include "tests/support/testdisplay.h"

#include "tests/support/helperprocess.h"

namespace {

const int startTimeoutMs = 15000;

} // namespace

TestDisplay::TestDisplay(const QSize &size, int depth)
    : TestDisplay(QList<QSize> { size }, depth)
{ }

TestDisplay::TestDisplay(const QList<QSize> &screens, int depth)
{
    // -displayfd lets the server pick a free display number and tell it once it is ready,
    // so parallel tests never race for a fixed number.
    QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1") };
    for (int i = 0; i < screens.size(); ++i) {
        const QSize &size = screens.at(i);
        // For example, sizes 1920x1080 and 800x600 at depth 24 give -screen 0 1920x1080x24 -screen
        // 1 800x600x24.
        arguments << QStringLiteral("-screen") << QString::number(i)
                  << QStringLiteral("%1x%2x%3").arg(size.width()).arg(size.height()).arg(depth);
    }
    arguments << QStringLiteral("-nolisten") << QStringLiteral("tcp") << QStringLiteral("-noreset");
    TestSupport::endWithParent(m_server);
    m_server.start(QStringLiteral("Xvfb"), arguments);
    if (!m_server.waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(startTimeoutMs)) {
            m_error = QStringLiteral("Xvfb reported no display: ")
                + QString::fromLocal8Bit(m_server.readAllStandardError());
            TestSupport::stopProcess(m_server);
            return;
        }
    }
    // Xvfb writes only the number, such as 42, so a colon is prefixed to give :42.
    m_display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();
}

TestDisplay::~TestDisplay() { TestSupport::stopProcess(m_server); }
