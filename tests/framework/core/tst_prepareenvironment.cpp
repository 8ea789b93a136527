#include "tests/support/launcherstandin.h"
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
    void armedBeforeCommandLine();

private:
    struct Report
    {
        QString busAddress;
        QStringList libraryPaths;
        int handlers = -1;
    };
    static Report report(ToolProcess &tool);

    std::unique_ptr<TestSession> m_session;
};

namespace {

const QString toolExe = QStringLiteral(VX_TEST_TOOL_EXE);
const QString busVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
const QString defaultAddress = QStringLiteral("tcp:host=localhost,port=8245,family=ipv4");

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
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
}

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
    QTest::newRow("absolute") << QStringLiteral("%1/qt") << QStringLiteral("%1/qt/plugins");
    QTest::newRow("relative") << QStringLiteral("qt") << QStringLiteral("%1/qt/plugins");
    QTest::newRow("trailing separator") << QStringLiteral("%1/qt/") << QStringLiteral("%1/qt/plugins");
    QTest::newRow("empty") << QString() << QString();
}

void TestPrepareEnvironment::pluginPath()
{
    QFETCH(QString, qtDir);
    QFETCH(QString, expected);
    QTemporaryDir dir;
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

// A run that only prints the usage has already armed the signal handlers and the listener.
void TestPrepareEnvironment::armedBeforeCommandLine()
{
    ToolProcess tool(*m_session, toolExe, { QStringLiteral("--gate"), QStringLiteral("env") });
    QVERIFY(tool.start());
    LauncherStandIn launcher;
    QVERIFY(launcher.listen(LauncherStandIn::pipePath(m_session->runtimeDir(), tool.pid())));
    tool.writeLine("go");
    QVERIFY(launcher.waitForTool());
    QCOMPARE(report(tool).handlers, 4);
}

QTEST_GUILESS_MAIN(TestPrepareEnvironment)
#include "tst_prepareenvironment.moc"
