/*
 * Checks what MiscCommon::prepareEnvironment leaves behind in a tool's process: the session bus
 * variable, the library search paths, the error mode and the shutdown helper. Most cases start the
 * test tool with the env argument inside the shared TestSession and parse its KEY=value output
 * lines through report(). The error-mode case instead reruns itself in a process of its own and
 * calls prepareEnvironment directly. initTestCase has to run first, since every case uses
 * m_session.
 */
#include "framework/core/misccommon.h"
#include "framework/platform/process.h"

#include "tests/support/launcherstandin.h"
#include "tests/support/ownprocess.h"
#include "tests/support/testsession.h"
#include "tests/support/toolprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What a tool's process looks like right after preparing its environment. Each case runs
// in a tool process of its own, since the preparation changes process-wide state.
class TestPrepareEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void busAddress_data();
    void busAddress();
    void pluginPath_data();
    void pluginPath();
    void errorMode_data();
    void errorMode();
    void shutdownHelperArmed();

private:
    // Values parsed from the tool's output; a failed run keeps these defaults, so handlers stays
    // -1 and the strings and list stay empty.
    struct Report
    {
        QString busAddress;
        QStringList libraryPaths;
        int handlers = -1;
    };
    static Report report(ToolProcess &tool);

    // Created in initTestCase and shared by every case; it supplies the environment and runtime
    // directory that started tools use.
    std::unique_ptr<TestSession> m_session;
};

namespace {

const QString toolExe = QStringLiteral(VX_TEST_TOOL_EXE);
const QString busVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
const QString defaultAddress = QStringLiteral("tcp:host=localhost,port=8245,family=ipv4");

// Returns the text after "key=" on the first line that starts with it, or a null string when no
// line does; for "BUS=unix:path=/run/bus" and key "BUS" it skips four bytes and returns
// "unix:path=/run/bus".
QString valueOf(const QByteArray &output, const QByteArray &key)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(key + '='))
            return QString::fromLocal8Bit(line.mid(key.size() + 1));
    }
    return QString();
}

} // namespace

void TestPrepareEnvironment::initTestCase()
{
    m_session = std::make_unique<TestSession>();
    // Stops the whole run with the session's own error text when it could not be set up.
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
}

// Closes the tool's input and waits for it; only a finished run with exit code 0 is parsed, and
// PATHS is split on '|' with empty pieces dropped.
TestPrepareEnvironment::Report TestPrepareEnvironment::report(ToolProcess &tool)
{
    tool.closeInput();
    Report result;
    if (!tool.waitForFinished() || tool.exitCode() != 0)
        return result;
    const QByteArray output = tool.standardOutput();
    result.busAddress = valueOf(output, "BUS");
    result.libraryPaths = valueOf(output, "PATHS").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    result.handlers = valueOf(output, "HANDLERS").toInt();
    return result;
}

void TestPrepareEnvironment::busAddress_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // Unset and empty both yield the default address, while any non-empty value, even one that is
    // no bus address, passes through unchanged.
    QTest::newRow("unset") << false << QString() << defaultAddress;
    QTest::newRow("empty") << true << QString() << defaultAddress;
    QTest::newRow("unix socket") << true << QStringLiteral("unix:path=/run/bus")
                                 << QStringLiteral("unix:path=/run/bus");
    QTest::newRow("no bus at all") << true << QStringLiteral("nonsense") << QStringLiteral("nonsense");
}

void TestPrepareEnvironment::busAddress()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    ToolProcess tool(*m_session, toolExe, { QStringLiteral("env") });
    if (set)
        tool.setEnvironmentValue(busVariable, value);
    else
        tool.removeEnvironmentValue(busVariable);
    QVERIFY(tool.start());
    QCOMPARE(report(tool).busAddress, expected);
}

void TestPrepareEnvironment::pluginPath_data()
{
    QTest::addColumn<QString>("qtDir");
    QTest::addColumn<QString>("expected");
    // %1 stands for the temporary directory; the relative row resolves against the working
    // directory, which is set to that directory, and a trailing separator must not show up
    // doubled.
    QTest::newRow("absolute") << QStringLiteral("%1/qt") << QStringLiteral("%1/qt/plugins");
    QTest::newRow("relative") << QStringLiteral("qt") << QStringLiteral("%1/qt/plugins");
    QTest::newRow("trailing separator") << QStringLiteral("%1/qt/") << QStringLiteral("%1/qt/plugins");
    // An empty QTDIR must give the same list as no QTDIR at all, which a second run checks.
    QTest::newRow("empty") << QString() << QString();
}

void TestPrepareEnvironment::pluginPath()
{
    QFETCH(QString, qtDir);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The plugins directory has to exist before the tool starts.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("qt/plugins")));
    ToolProcess tool(*m_session, toolExe, { QStringLiteral("env") });
    tool.setEnvironmentValue(QStringLiteral("QTDIR"),
                             qtDir.contains(QLatin1String("%1")) ? qtDir.arg(dir.path()) : qtDir);
    tool.setWorkingDirectory(dir.path());
    QVERIFY(tool.start());
    const QStringList paths = report(tool).libraryPaths;
    QVERIFY(!paths.isEmpty());
    if (!expected.isEmpty()) {
        QVERIFY2(paths.contains(expected.arg(dir.path())), qPrintable(paths.join('\n')));
        return;
    }
    ToolProcess withoutQtDir(*m_session, toolExe, { QStringLiteral("env") });
    withoutQtDir.removeEnvironmentValue(QStringLiteral("QTDIR"));
    QVERIFY(withoutQtDir.start());
    QCOMPARE(paths, report(withoutQtDir).libraryPaths);
}

void TestPrepareEnvironment::errorMode_data()
{
    QTest::addColumn<uint>("before");
    QTest::addColumn<uint>("expected");
    // 0x0002 keeps the fault dialog box away; 0x0001 and 0x8000 are other flags of the mode.
    QTest::newRow("no flags before") << 0x0000u << 0x0002u;
    // The flag is ORed into what was there: 0x8001 | 0x0002 gives 0x8003.
    QTest::newRow("other flags kept") << 0x8001u << 0x8003u;
    QTest::newRow("flag already set") << 0x0002u << 0x0002u;
}

void TestPrepareEnvironment::errorMode()
{
    QFETCH(uint, before);
    QFETCH(uint, expected);
    // The error mode is process-wide, so the outer run starts a process for this row's tag and
    // only checks that it ended cleanly; the inner process does the real comparison.
    if (!TestSupport::inOwnProcess()) {
        const TestSession::Result result = TestSupport::runInOwnProcess(
            QStringLiteral("errorMode:") + QTest::currentDataTag(), m_session->environment());
        QVERIFY2(result.finished && !result.crashed && result.exitCode == 0,
                 result.standardError.constData());
        return;
    }
    Platform::setErrorMode(before);
    MiscCommon::prepareEnvironment(QStringLiteral("vxTestTool"));
    QCOMPARE(Platform::errorMode(), expected);
}

// A prepared tool has its signal handlers installed and its pipe listener connected to the launcher.
void TestPrepareEnvironment::shutdownHelperArmed()
{
    ToolProcess tool(*m_session, toolExe, { QStringLiteral("--gate"), QStringLiteral("env") });
    QVERIFY(tool.start());
    LauncherStandIn launcher;
    QVERIFY(launcher.listen(LauncherStandIn::pipePath(m_session->runtimeDir(), tool.pid())));
    tool.writeLine("go");
    QVERIFY(launcher.waitForTool());
    // report() gives -1 when the tool fails, so a run that did not exit cleanly also fails here.
    QCOMPARE(report(tool).handlers, 4);
}

QTEST_GUILESS_MAIN(TestPrepareEnvironment)
#include "tst_prepareenvironment.moc"
