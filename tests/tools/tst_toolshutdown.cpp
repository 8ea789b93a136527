#include "tests/support/launcherstandin.h"
#include "tests/support/testsession.h"
#include "tests/support/toolprocess.h"

#include <QTest>

// The shipped tools arm their stop handling first thing, also for a run that only prints
// the usage.
class TestToolShutdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listenerArmedForHelp_data();
    void listenerArmedForHelp();
};

void TestToolShutdown::listenerArmedForHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("Deskhand") << QStringLiteral(VX_DESKHAND_EXE);
    QTest::newRow("Startup") << QStringLiteral(VX_STARTUP_EXE);
    QTest::newRow("Pictor") << QStringLiteral(VX_PICTOR_EXE);
}

void TestToolShutdown::listenerArmedForHelp()
{
    QFETCH(QString, program);
    TestSession session;
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    // The shell waits at a gate and then becomes the tool under the same pid, so the
    // launcher stand-in can listen on the tool's pipe before the tool looks for it.
    ToolProcess tool(session, QStringLiteral("sh"),
                     { QStringLiteral("-c"), QStringLiteral("read gate; exec \"$0\" \"$@\""), program,
                       QStringLiteral("--help") });
    QVERIFY(tool.start());
    LauncherStandIn launcher;
    QVERIFY(launcher.listen(LauncherStandIn::pipePath(session.runtimeDir(), tool.pid())));
    tool.writeLine("go");
    QVERIFY(launcher.waitForTool());
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(!tool.standardError().contains("Failed to open pipe"));
}

QTEST_GUILESS_MAIN(TestToolShutdown)
#include "tst_toolshutdown.moc"
