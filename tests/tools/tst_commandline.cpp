/*
 * Runs each of the three tools as a separate process through one shared TestSession and checks its
 * exit code, standard output and standard error. The cases cover help, version, short version and
 * unknown arguments. outcome_data builds a row per case for every tool, and outcome compares the
 * output either exactly or by prefix. It then looks for texts in the output, in the error stream,
 * and in neither. shortVersionReachesParser checks whether the short version switch still takes
 * effect when other arguments stand before or after it.
 */
#include "tests/support/testsession.h"

#include <QTest>

// The standard command line of the three built programs, run as processes.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outcome_data();
    void outcome();
    void shortVersionReachesParser_data();
    void shortVersionReachesParser();

private:
    // Shared by every row of both tests; created once in initTestCase, which fails the whole test
    // case if the session cannot be set up.
    std::unique_ptr<TestSession> m_session;
};

void TestCommandLine::initTestCase()
{
    m_session = std::make_unique<TestSession>();
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
}

void TestCommandLine::outcome_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Standard output must begin with this; the short version alone has no line break.
    QTest::addColumn<QByteArray>("outputBegins");
    // True: the output must equal outputBegins exactly. False: it only has to start with it.
    QTest::addColumn<bool>("outputIsExact");
    QTest::addColumn<QByteArrayList>("outputHas");
    QTest::addColumn<QByteArrayList>("errorHas");
    // Texts that must appear in neither standard output nor standard error.
    QTest::addColumn<QByteArrayList>("nowhere");

    const QByteArrayList quitUsage { "-q,  --quit", "Kill already running tool process and quit." };
    const QByteArrayList parseError { "PARSE ERROR: ", "Couldn't find match for argument", "Brief USAGE:" };
    // hasQuit says whether the tool's help lists the quit switch; a tool without it must not
    // mention --quit anywhere in its help run.
    const struct
    {
        const char *name;
        QString exe;
        bool hasQuit;
    } tools[] = {
        { "vxDeskhand", QStringLiteral(VX_DESKHAND_EXE), true },
        { "vxStartup", QStringLiteral(VX_STARTUP_EXE), true },
        { "Pictor", QStringLiteral(VX_PICTOR_EXE), false },
    };

    for (const auto &tool : tools) {
        const QByteArray name(tool.name);
        const QByteArrayList usage { "USAGE:", "-c,  --shortversion",
                                     "Quillmoor " + name + ", Version 11.17.2" };
        // -h output starts with a line break before USAGE, so the prefix "\nUSAGE:" also proves
        // nothing is printed before the usage.
        QTest::addRow("%s help", tool.name)
            << tool.exe << QStringList { "-h" } << 0 << QByteArray("\nUSAGE:") << false
            << (tool.hasQuit ? usage + quitUsage : usage) << QByteArrayList {}
            << (tool.hasQuit ? QByteArrayList {} : QByteArrayList { "--quit" });
        QTest::addRow("%s help by name", tool.name)
            << tool.exe << QStringList { "--help" } << 0 << QByteArray("\nUSAGE:") << false << usage
            << QByteArrayList {} << QByteArrayList {};
        // The version text starts with a line break and then the executable path as built, for
        // example "\n<path to vxDeskhand>  version: 11.17.2"; no usage may appear in either
        // stream.
        QTest::addRow("%s version", tool.name)
            << tool.exe << QStringList { "--version" } << 0
            << QByteArray("\n" + tool.exe.toUtf8() + "  version: 11.17.2") << false << QByteArrayList {}
            << QByteArrayList {} << QByteArrayList { "USAGE:" };
        // An empty outputBegins with outputIsExact true demands an empty standard output; the
        // parse error and the offending argument go to standard error, with exit code 1.
        QTest::addRow("%s unknown argument", tool.name)
            << tool.exe << QStringList { "--bogus" } << 1 << QByteArray() << true << QByteArrayList {}
            << parseError + QByteArrayList { "Argument: --bogus" } << QByteArrayList {};
        // With -z before -h, the rows expect the parse error to win over help: exit 1, and
        // "Where:" appears in neither stream.
        QTest::addRow("%s unknown argument beside help", tool.name)
            << tool.exe << QStringList { "-z", "-h" } << 1 << QByteArray() << true << QByteArrayList {}
            << parseError << QByteArrayList { "Where:" };
    }
    QTest::newRow("vxDeskhand short version")
        << QStringLiteral(VX_DESKHAND_EXE) << QStringList { "-c" } << 0 << QByteArray("11.17.2") << true
        << QByteArrayList {} << QByteArrayList {} << QByteArrayList {};
    QTest::newRow("Pictor short version")
        << QStringLiteral(VX_PICTOR_EXE) << QStringList { "--shortversion" } << 0 << QByteArray("11.17.2")
        << true << QByteArrayList {} << QByteArrayList {} << QByteArrayList {};
    // Startup prints its short version and runs on.
    QTest::newRow("vxStartup short version runs on")
        << QStringLiteral(VX_STARTUP_EXE) << QStringList { "-c" } << 0 << QByteArray("11.17.2") << false
        << QByteArrayList {} << QByteArrayList {} << QByteArrayList {};
    // Pictor offers no quit switch, so -q is an unknown argument there, just like --bogus.
    QTest::newRow("Pictor quit is not offered")
        << QStringLiteral(VX_PICTOR_EXE) << QStringList { "-q" } << 1 << QByteArray() << true
        << QByteArrayList {} << parseError + QByteArrayList { "Argument: -q" } << QByteArrayList {};
}

void TestCommandLine::outcome()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outputBegins);
    QFETCH(bool, outputIsExact);
    QFETCH(QByteArrayList, outputHas);
    QFETCH(QByteArrayList, errorHas);
    QFETCH(QByteArrayList, nowhere);

    // Each row starts a fresh process; a run that did not finish or that crashed fails before any
    // output is compared.
    const TestSession::Result result = m_session->run(program, arguments);
    QVERIFY(result.finished);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    if (outputIsExact)
        QCOMPARE(result.standardOutput, outputBegins);
    else
        QVERIFY2(result.standardOutput.startsWith(outputBegins), result.standardOutput.constData());
    // What a tool writes after its short version follows it on the same line.
    if (outputBegins == "11.17.2")
        QVERIFY(!result.standardOutput.startsWith("11.17.2\n"));
    // Each listed text must occur somewhere in the stream, in any order; the failure message shows
    // the whole stream.
    for (const QByteArray &text : outputHas)
        QVERIFY2(result.standardOutput.contains(text), text + " not in:\n" + result.standardOutput);
    for (const QByteArray &text : errorHas)
        QVERIFY2(result.standardError.contains(text), text + " not in:\n" + result.standardError);
    for (const QByteArray &text : nowhere) {
        QVERIFY2(!result.standardOutput.contains(text), text);
        QVERIFY2(!result.standardError.contains(text), text);
    }
}

// Arguments that bypass the parser, seen through the short version: Startup runs on
// after it and ends with 0 either way, so only its output tells.
void TestCommandLine::shortVersionReachesParser_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("shown");

    const QString startup = QStringLiteral(VX_STARTUP_EXE);
    // The row expects -- and --ignore_rest to end option parsing, so a -c after them is not taken
    // as the short version, and the exit code is still 0.
    QTest::newRow("vxStartup dash dash hides it") << startup << QStringList { "--", "-c" } << false;
    QTest::newRow("vxStartup ignore rest hides it")
        << startup << QStringList { "--ignore_rest", "-c" } << false;
    // -qmljsdebugger is an argument Qt itself takes; the row expects it not to stop the -c after
    // it from being read.
    QTest::newRow("vxStartup qmljsdebugger passes by")
        << startup << QStringList { "-qmljsdebugger=port:3768", "-c" } << true;
    // Whether -c comes before or after -q, the rows expect the short version printed with exit 0,
    // not a quit.
    QTest::newRow("vxStartup short version before quit") << startup << QStringList { "-c", "-q" } << true;
    QTest::newRow("vxDeskhand short version before quit")
        << QStringLiteral(VX_DESKHAND_EXE) << QStringList { "-q", "-c" } << true;
    QTest::newRow("Pictor qmljsdebugger passes by")
        << QStringLiteral(VX_PICTOR_EXE) << QStringList { "-qmljsdebugger=port:3768", "-c" } << true;
}

void TestCommandLine::shortVersionReachesParser()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, shown);

    const TestSession::Result result = m_session->run(program, arguments);
    QVERIFY(result.finished);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.standardError.contains("PARSE ERROR"), result.standardError.constData());
    // Compared as a bool, so a row with shown false fails if the version does appear.
    QCOMPARE(result.standardOutput.startsWith("11.17.2"), shown);
    if (shown)
        QVERIFY(!result.standardOutput.startsWith("11.17.2\n"));
    // Tools that end after their short version write nothing else.
    if (shown && program != QStringLiteral(VX_STARTUP_EXE))
        QCOMPARE(result.standardOutput, QByteArray("11.17.2"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
