/*
 * Checks the one line StdOutLogger writes to standard output for a log record, across rows that
 * vary level, category, message, function and whether VX_LOG_FUNCTIONS is set. Each row runs in a
 * child: the parent starts this binary again for that one row with a prepared environment, the
 * child writes the record and returns, and the parent compares the child's whole standard output
 * with the expected bytes.
 */
#include "framework/logging/stdoutlogger.h"

#include "tests/support/ownprocess.h"

#include <QTest>

class tst_StdOutLogger : public QObject
{
    Q_OBJECT

private slots:
    void stdoutLine_data();
    void stdoutLine();
};

void tst_StdOutLogger::stdoutLine_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("logFunctions");
    QTest::addColumn<QByteArray>("expected");

    const QString none;
    QTest::newRow("error") << 0 << none << "m" << none << false << QByteArray("E: m\n");
    // The category 'default' is left out of the line, while 'Default' below is shown, so only that
    // exact spelling is dropped.
    QTest::newRow("warning in default category") << 1 << "default"
                                                 << "Could not register dbus object" << none << false
                                                 << QByteArray("W: Could not register dbus object\n");
    QTest::newRow("notice") << 2 << none << "m" << none << false << QByteArray("N: m\n");
    QTest::newRow("info") << 3 << none << "m" << none << false << QByteArray("I: m\n");
    QTest::newRow("debug") << 4 << none << "m" << none << false << QByteArray("D: m\n");
    QTest::newRow("level 5 has no prefix") << 5 << none << "m" << none << false << QByteArray("m\n");
    QTest::newRow("negative level has no prefix") << -1 << none << "m" << none << false << QByteArray("m\n");
    QTest::newRow("category shown") << 4 << "config"
                                    << "m" << none << false << QByteArray("D: config: m\n");
    QTest::newRow("category Default shown") << 4 << "Default"
                                            << "m" << none << false << QByteArray("D: Default: m\n");
    QTest::newRow("utf-8") << 2 << QString::fromUtf8("läuft") << QString::fromUtf8("über ✓") << none << false
                           << QByteArray("N: läuft: über ✓\n");
    QTest::newRow("function hidden without switch") << 2 << none << "m"
                                                    << "void Foo::bar()" << false << QByteArray("N: m\n");
    QTest::newRow("function shown with switch")
        << 2 << "main"
        << "m"
        << "void Foo::bar()" << true << QByteArray("N: main: m [void Foo::bar()]\n");
    QTest::newRow("no brackets without function") << 2 << none << "m" << none << true << QByteArray("N: m\n");
}

void tst_StdOutLogger::stdoutLine()
{
    QFETCH(int, level);
    QFETCH(QString, category);
    QFETCH(QString, message);
    QFETCH(QString, function);
    QFETCH(bool, logFunctions);
    QFETCH(QByteArray, expected);

    // Child side: the record is written with no checks, so standard output holds just the logger's
    // line; logFunctions is not read here, and the child sees it only through its environment.
    if (TestSupport::inOwnProcess()) {
        LoggerCore::LogMessage record;
        record.level = level;
        record.category = category;
        record.message = message;
        record.function = function;
        StdOutLogger().writeLog(record);
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first so a value inherited from the runner cannot show functions in rows that expect
    // them hidden, then set empty when the row asks for it, so presence alone switches it on.
    env.remove(QStringLiteral("VX_LOG_FUNCTIONS"));
    if (logFunctions)
        env.insert(QStringLiteral("VX_LOG_FUNCTIONS"), QString());
    // The argument 'stdoutLine:' plus the data tag, e.g. 'stdoutLine:utf-8', makes the child run
    // only that row.
    const TestSession::Result result
        = TestSupport::runInOwnProcess(QStringLiteral("stdoutLine:") + QTest::currentDataTag(), env);
    QVERIFY2(result.finished && result.exitCode == 0, result.standardError.constData());
    // Bytes are compared, so the utf-8 row also checks the encoding, and every row checks the
    // single trailing newline.
    QCOMPARE(result.standardOutput, expected);
}

QTEST_GUILESS_MAIN(tst_StdOutLogger)
#include "tst_stdoutlogger.moc"
