/*
 * Tests disableForegroundLock. The function logs two debug lines under the startup category, sets
 * the platform foreground lock timeout to 0, and adds a warning when the value read back is not 0
 * or cannot be read. Messages are caught by swapping in a message handler for the duration of the
 * call, and each one is rendered as kind, category and text. With a display, the root window
 * property is set to 200000 with xprop and checked again after the call. Without a display, the
 * lock reads 200000 before the call and 0 after. A stub lock put in place with
 * Platform::setForegroundLock stands for a system that refuses the change, and cleanup clears it
 * after each test function.
 */
#include "tools/startup/foregroundlock.h"

#include "framework/platform/foregroundlock.h"
#include "tests/support/testsession.h"

#include <QTest>

#include <memory>

namespace {

// A session whose lock keeps a value of its own, as when the system refuses the change.
class StubbornLock : public Platform::ForegroundLock
{
public:
    // value is what timeout always reports, and readable is what it returns.
    StubbornLock(std::uint32_t value, bool readable)
        : m_value(value)
        , m_readable(readable)
    { }
    // Every set is reported as a success, but m_value never changes, so the read-back disagrees
    // with 0.
    bool setTimeout(std::uint32_t) override { return true; }
    bool timeout(std::uint32_t &milliseconds) override
    {
        milliseconds = m_value;
        return m_readable;
    }

private:
    std::uint32_t m_value;
    bool m_readable;
};

QStringList captured;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings and debug messages get a letter; any other level shows as "?" and so fails the
    // list comparisons.
    const char *kind = type == QtWarningMsg ? "W" : type == QtDebugMsg ? "D" : "?";
    captured.append(
        QStringLiteral("%1 %2: %3").arg(QLatin1String(kind), QLatin1String(context.category), message));
}

QStringList runDisableForegroundLock()
{
    captured.clear();
    // captured is global because a Qt message handler is a bare function with no context. Putting
    // the previous handler back right after the call keeps QTest's own output normal.
    QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    disableForegroundLock();
    qInstallMessageHandler(previous);
    return captured;
}

const QString firstLine = QStringLiteral("D startup: Disabling foreground lock...");
const QString secondLine = QStringLiteral("D startup: Setting foreground lock timeout to 0 milliseconds.");

QByteArray xprop(const TestSession &session)
{
    return session.run(QStringLiteral("xprop"), { "-root", "_VX_FOREGROUND_LOCK_TIMEOUT" })
        .standardOutput.trimmed();
}

} // namespace

class TestForegroundLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void setsRootWindowProperty();
    void withoutDisplay();
    void refusedChange_data();
    void refusedChange();
};

// Clears the lock that refusedChange sets, after every test function.
void TestForegroundLock::cleanup() { Platform::setForegroundLock(nullptr); }

void TestForegroundLock::setsRootWindowProperty()
{
    TestSession session(TestSession::Display);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    // The format 32c makes the property a 32-bit cardinal, which is why xprop reports it as
    // CARDINAL.
    QCOMPARE(session
                 .run(QStringLiteral("xprop"),
                      { "-root", "-f", "_VX_FOREGROUND_LOCK_TIMEOUT", "32c", "-set",
                        "_VX_FOREGROUND_LOCK_TIMEOUT", "200000" })
                 .exitCode,
             0);
    QCOMPARE(xprop(session), QByteArray("_VX_FOREGROUND_LOCK_TIMEOUT(CARDINAL) = 200000"));

    // DISPLAY is set only around the call, so the code under test reaches this session's server.
    // Unsetting it afterwards leaves later tests without a display.
    qputenv("DISPLAY", session.display().toLatin1());
    const QStringList messages = runDisableForegroundLock();
    qunsetenv("DISPLAY");

    QCOMPARE(messages, QStringList({ firstLine, secondLine }));
    QCOMPARE(xprop(session), QByteArray("_VX_FOREGROUND_LOCK_TIMEOUT(CARDINAL) = 0"));
}

void TestForegroundLock::withoutDisplay()
{
    qunsetenv("DISPLAY");
    std::uint32_t value = 1;
    // Even with no DISPLAY the lock answers: 200000 before disabling, 0 after.
    QVERIFY(Platform::foregroundLock().timeout(value));
    QCOMPARE(value, 200000u);
    QCOMPARE(runDisableForegroundLock(), QStringList({ firstLine, secondLine }));
    QVERIFY(Platform::foregroundLock().timeout(value));
    QCOMPARE(value, 0u);
}

void TestForegroundLock::refusedChange_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("warning");

    QTest::newRow("value in force") << true
                                    << "W startup: Failed to set the foreground lock timeout to 0 "
                                       "milliseconds, the current value is instead "
                                       "200000 milliseconds.";
    QTest::newRow("read-back fails") << false
                                     << "W startup: Failed to read back the foreground lock timeout.";
}

void TestForegroundLock::refusedChange()
{
    QFETCH(bool, readable);
    QFETCH(QString, warning);
    Platform::setForegroundLock(std::make_unique<StubbornLock>(200000, readable));
    // The row's warning must follow both debug lines, since the set is attempted before the value
    // is read back.
    QCOMPARE(runDisableForegroundLock(), QStringList({ firstLine, secondLine, warning }));
}

QTEST_GUILESS_MAIN(TestForegroundLock)
#include "tst_foregroundlock.moc"
