/*
 * Tests ToolCommandLine, which rebuilds a program's argc/argv into its own vector and parses the
 * tool's switches. Cases about the rebuilt vector build the class in this process from an
 * Arguments copy of argv and read it back with rebuilt(). Cases involving parse() run a separate
 * probe program through runProbe(), since the parser may print and end the process itself.
 * Environment variables tell the probe how many quit switches to offer, whether to offer a value
 * argument and whether to build an application object, and the probe writes a report file only
 * when parse() returns.
 */
#include "framework/core/toolcommandline.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// A writable argv like the one main() gets.
class Arguments
{
public:
    // Copies every argument to UTF-8 first and only then takes pointers into the copies, ending
    // with a null pointer like main()'s argv; m_storage must not change afterwards, since
    // m_pointers point into its buffers.
    explicit Arguments(const QStringList &arguments)
    {
        for (const QString &argument : arguments)
            m_storage.append(argument.toUtf8());
        for (QByteArray &argument : m_storage)
            m_pointers.push_back(argument.data());
        m_pointers.push_back(nullptr);
    }
    // The trailing null pointer is not counted, so { "prog" } gives 1.
    int argc() const { return int(m_pointers.size()) - 1; }
    char **argv() { return m_pointers.data(); }

private:
    QByteArrayList m_storage;
    std::vector<char *> m_pointers;
};

// Reads the first argc() entries back as UTF-8 strings; the null terminator is checked separately.
QStringList rebuilt(ToolCommandLine &commandLine)
{
    QStringList arguments;
    for (int i = 0; i < commandLine.argc(); ++i)
        arguments.append(QString::fromUtf8(commandLine.argv()[i]));
    return arguments;
}

// exitCode stays -1 when the probe did not finish normally, and reported is false when no report
// file appeared, as happens when the probe ended before parse() returned.
struct ProbeRun
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool reported = false;
    // Report lines in order: result= with parse()'s return value, value= with the tool argument,
    // then the program path and the rebuilt arguments.
    QStringList report;
};

// Each run gets a fresh temporary directory for its report, removed when the function returns,
// after the file has been read.
ProbeRun runProbe(const QStringList &arguments, int quitSwitches, bool valueArgument,
                  bool application = false)
{
    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("report"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_PROBE_QUIT_SWITCHES"), QString::number(quitSwitches));
    env.insert(QStringLiteral("VX_PROBE_REPORT"), reportPath);
    if (valueArgument)
        env.insert(QStringLiteral("VX_PROBE_VALUE_ARG"), QStringLiteral("1"));
    if (application)
        env.insert(QStringLiteral("VX_PROBE_APPLICATION"), QStringLiteral("1"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VX_TOOLCOMMANDLINE_PROBE), arguments);
    ProbeRun run;
    // A probe that runs past 30 seconds or crashes yields the default ProbeRun.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = probe.exitCode();
    run.standardOutput = probe.readAllStandardOutput();
    run.standardError = probe.readAllStandardError();
    QFile report(reportPath);
    run.reported = report.open(QIODevice::ReadOnly);
    if (run.reported)
        run.report = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

class TestToolCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rebuiltArguments_data();
    void rebuiltArguments();
    void noArguments();
    void rebuiltVectorLifetime();
    void versionText();
    void parse_data();
    void parse();
    void endsInParser_data();
    void endsInParser();
    void applicationObject_data();
    void applicationObject();
};

void TestToolCommandLine::rebuiltArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("program only") << QStringList { "prog" } << QStringList { "prog" };
    // Every exact "--" is removed, not only the first one.
    QTest::newRow("every dash dash dropped")
        << QStringList { "prog", "a", "--", "b", "--", "c" } << QStringList { "prog", "a", "b", "c" };
    QTest::newRow("only an exact dash dash is the marker")
        << QStringList { "prog", "---", "-- x", "-", "--", "y" }
        << QStringList { "prog", "---", "-- x", "-", "y" };
    // Arguments containing qmljsdebugger anywhere before the first "--" move behind the other
    // arguments; after "--" they keep their place.
    QTest::newRow("qmljsdebugger goes behind the options")
        << QStringList { "prog", "-qmljsdebugger=port:3768,block", "-c" }
        << QStringList { "prog", "-c", "-qmljsdebugger=port:3768,block" };
    QTest::newRow("qmljsdebugger anywhere in the argument")
        << QStringList { "prog", "--x-qmljsdebugger-y", "-q" }
        << QStringList { "prog", "-q", "--x-qmljsdebugger-y" };
    QTest::newRow("qmljsdebugger after dash dash keeps its place")
        << QStringList { "prog", "-c", "--", "a", "-qmljsdebugger", "b" }
        << QStringList { "prog", "-c", "a", "-qmljsdebugger", "b" };
    // Empty arguments are kept and not taken for the marker.
    QTest::newRow("empty arguments kept")
        << QStringList { "prog", "", "--", "" } << QStringList { "prog", "", "" };
}

void TestToolCommandLine::rebuiltArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);

    Arguments args(arguments);
    ToolCommandLine commandLine("vxTest", "1.0", args.argc(), args.argv());
    QCOMPARE(rebuilt(commandLine), expected);
    // The rebuilt vector is null-terminated like argv.
    QCOMPARE(commandLine.argv()[commandLine.argc()], nullptr);
}

void TestToolCommandLine::noArguments()
{
    // Even argc 0 with a null argv gives a vector holding just the terminator.
    ToolCommandLine commandLine("vxTest", "1.0", 0, nullptr);
    QCOMPARE(commandLine.argc(), 0);
    QVERIFY(commandLine.argv());
    QCOMPARE(commandLine.argv()[0], nullptr);
}

void TestToolCommandLine::rebuiltVectorLifetime()
{
    Arguments args({ "prog", "--", "-q" });
    ToolCommandLine commandLine("vxTest", "1.0", args.argc(), args.argv());
    commandLine.addQuitSwitch();
    // Run, because "-q" follows "--" and so reaches only the application.
    QCOMPARE(commandLine.parse(), int(ToolCommandLine::Run));

    // The application object holds on to both; parsing already built them.
    char **vector = commandLine.argv();
    int *count = &commandLine.argc();
    // Repeated calls return the same vector and the same count object, which the application
    // object holding them relies on.
    QCOMPARE(commandLine.argv(), vector);
    QCOMPARE(&commandLine.argc(), count);
    // Two entries, "prog" and "-q", since "--" was dropped.
    QCOMPARE(*count, 2);

    // Copies, not the process's own strings.
    QVERIFY(vector[0] != args.argv()[0]);
    // Changing the caller's buffer after construction must not show in the rebuilt vector.
    args.argv()[0][0] = 'X';
    QCOMPARE(vector[0], "prog");

    // After releaseArgv() the vector still reads back the same arguments.
    commandLine.releaseArgv();
    QCOMPARE(rebuilt(commandLine), QStringList({ "prog", "-q" }));
}

void TestToolCommandLine::versionText()
{
    const QString text = QString::fromStdString(ToolCommandLine::versionText("vxDeskhand", "11.17.2"));
    static const QRegularExpression form(QStringLiteral("^Quillmoor vxDeskhand, Version 11\\.17\\.2\\n"
                                                        "\\(Built [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} "
                                                        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\)\\n"
                                                        "Copyright [^\\n]*[0-9]{4}[^\\n]+$"));
    QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
}

void TestToolCommandLine::parse_data()
{
    // Columns: probe arguments, quit switches offered, whether -f/--filename is offered, expected
    // parse result, expected standard output, rebuilt arguments after the program path, and the
    // tool argument's value.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("quitSwitches");
    QTest::addColumn<bool>("valueArgument");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("rebuiltAfterProgram");
    QTest::addColumn<QString>("value");

    // Taken as ints so they fit the int column and compare with the probe's result= line.
    const int run = ToolCommandLine::Run;
    const int quit = ToolCommandLine::QuitRequested;
    const int version = ToolCommandLine::VersionPrinted;

    QTest::newRow("plain run") << QStringList {} << 1 << false << run << QByteArray() << QStringList {} << "";
    QTest::newRow("short version") << QStringList { "-c" } << 1 << false << version << QByteArray("4.5.6")
                                   << QStringList { "-c" } << "";
    QTest::newRow("short version by name") << QStringList { "--shortversion" } << 0 << false << version
                                           << QByteArray("4.5.6") << QStringList { "--shortversion" } << "";
    // -c wins over -q in either order and prints only the probe's version.
    QTest::newRow("short version before quit") << QStringList { "-c", "-q" } << 1 << false << version
                                               << QByteArray("4.5.6") << QStringList { "-c", "-q" } << "";
    QTest::newRow("short version after quit") << QStringList { "-q", "-c" } << 1 << false << version
                                              << QByteArray("4.5.6") << QStringList { "-q", "-c" } << "";
    QTest::newRow("quit") << QStringList { "-q" } << 1 << false << quit << QByteArray()
                          << QStringList { "-q" } << "";
    QTest::newRow("quit by name") << QStringList { "--quit" } << 1 << false << quit << QByteArray()
                                  << QStringList { "--quit" } << "";
    // Everything after "--" reaches the application unparsed, and "--" itself leaves the rebuilt
    // vector.
    QTest::newRow("quit after dash dash reaches only the application")
        << QStringList { "--", "-q" } << 1 << false << run << QByteArray() << QStringList { "-q" } << "";
    QTest::newRow("short version after dash dash")
        << QStringList { "--", "-c" } << 0 << false << run << QByteArray() << QStringList { "-c" } << "";
    QTest::newRow("qmljsdebugger with a value")
        << QStringList { "-qmljsdebugger=port:3768,block" } << 1 << false << run << QByteArray()
        << QStringList { "-qmljsdebugger=port:3768,block" } << "";
    // The parser passes over the debugger argument, and the rebuilt vector moves it behind -q.
    QTest::newRow("qmljsdebugger beside the quit switch")
        << QStringList { "-qmljsdebugger=port:1", "-q" } << 1 << false << quit << QByteArray()
        << QStringList { "-q", "-qmljsdebugger=port:1" } << "";
    // --ignore_rest also stops parsing but, unlike "--", stays in the rebuilt vector.
    QTest::newRow("ignore rest hides the short version")
        << QStringList { "--ignore_rest", "-c" } << 1 << false << run << QByteArray()
        << QStringList { "--ignore_rest", "-c" } << "";
    QTest::newRow("ignore rest hides the quit switch")
        << QStringList { "--ignore_rest", "-q" } << 1 << false << run << QByteArray()
        << QStringList { "--ignore_rest", "-q" } << "";
    QTest::newRow("tool argument") << QStringList { "-f", "shot.png" } << 0 << true << run << QByteArray()
                                   << QStringList { "-f", "shot.png" } << "shot.png";
    // A value with a blank arrives as one argument.
    QTest::newRow("tool argument by name with a blank")
        << QStringList { "--filename", "my shot.png" } << 0 << true << run << QByteArray()
        << QStringList { "--filename", "my shot.png" } << "my shot.png";
}

void TestToolCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, quitSwitches);
    QFETCH(bool, valueArgument);
    QFETCH(int, result);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, rebuiltAfterProgram);
    QFETCH(QString, value);

    // Every row must reach the report with exit code 0 and empty standard error.
    const ProbeRun run = runProbe(arguments, quitSwitches, valueArgument);
    QVERIFY2(run.reported, run.standardError.constData());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardOutput, output);
    QCOMPARE(run.standardError, QByteArray());
    QCOMPARE(run.report.value(0), QStringLiteral("result=%1").arg(result));
    QCOMPARE(run.report.value(1), QStringLiteral("value=") + value);
    // From the third line on, the report holds the probe path and then the rebuilt arguments.
    QCOMPARE(run.report.mid(2), QStringList { VX_TOOLCOMMANDLINE_PROBE } + rebuiltAfterProgram);
}

void TestToolCommandLine::endsInParser_data()
{
    // Rows where the parser itself ends the probe: help and version exit 0, errors exit 1, and the
    // report file is never written.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("quitSwitches");
    QTest::addColumn<bool>("valueArgument");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("outputHas");
    QTest::addColumn<QByteArrayList>("errorHas");
    QTest::addColumn<QByteArrayList>("nowhere");

    // Fragments of the full usage text; the quit lines appear only when a quit switch is offered.
    const QByteArrayList usage {
        "USAGE:",    "-c,  --shortversion", "Only print application version and quit.", "--,  --ignore_rest",
        "--version", "-h,  --help",         "Quillmoor vxProbe, Version 4.5.6",         "(Built ",
        "Copyright"
    };
    const QByteArrayList quitUsage { "-q,  --quit", "Kill already running tool process and quit." };
    const QByteArray probe(VX_TOOLCOMMANDLINE_PROBE);
    // Every parse error names the problem on standard error and points to --help.
    const QByteArrayList parseError { "PARSE ERROR: ", "Brief USAGE:", probe + " --help" };

    QTest::newRow("help") << QStringList { "-h" } << 1 << false << 0 << usage + quitUsage << QByteArrayList {}
                          << QByteArrayList {};
    QTest::newRow("help by name without quit switch") << QStringList { "--help" } << 0 << false << 0 << usage
                                                      << QByteArrayList {} << QByteArrayList { "--quit" };
    QTest::newRow("help before short version")
        << QStringList { "-h", "-c" } << 0 << false << 0 << usage << QByteArrayList {} << QByteArrayList {};
    QTest::newRow("version") << QStringList { "--version" } << 1 << false << 0
                             << QByteArrayList { probe + "  version: 4.5.6" } << QByteArrayList {}
                             << QByteArrayList { "USAGE:" };
    QTest::newRow("unknown argument")
        << QStringList { "--bogus" } << 1 << false << 1 << QByteArrayList {}
        << parseError + QByteArrayList { "Argument: --bogus", "Couldn't find match for argument" }
        << QByteArrayList {};
    // The error stops parsing before -c is acted on, so the version never appears.
    QTest::newRow("unknown argument before short version")
        << QStringList { "-x", "-c" } << 1 << false << 1 << QByteArrayList {} << parseError
        << QByteArrayList { "4.5.6" };
    QTest::newRow("quit switch not offered")
        << QStringList { "-q" } << 0 << false << 1 << QByteArrayList {}
        << parseError + QByteArrayList { "Argument: -q", "Couldn't find match for argument" }
        << QByteArrayList {};
    QTest::newRow("missing value") << QStringList { "-f" } << 0 << true << 1 << QByteArrayList {}
                                   << parseError + QByteArrayList { "Missing a value for this argument!" }
                                   << QByteArrayList {};
    // --filename=shot.png counts as one unknown argument, since only a following argument supplies
    // the value.
    QTest::newRow("equals sign is no delimiter")
        << QStringList { "--filename=shot.png" } << 0 << true << 1 << QByteArrayList {}
        << parseError + QByteArrayList { "Couldn't find match for argument" } << QByteArrayList {};
    // Offering the quit switch twice is a parse error by itself, raised with no arguments at all.
    QTest::newRow("duplicate quit switch")
        << QStringList {} << 2 << false << 1 << QByteArrayList {}
        << parseError + QByteArrayList { "Argument with same flag/name already exists!" }
        << QByteArrayList { "not_set_yet" };
}

void TestToolCommandLine::endsInParser()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, quitSwitches);
    QFETCH(bool, valueArgument);
    QFETCH(int, exitCode);
    QFETCH(QByteArrayList, outputHas);
    QFETCH(QByteArrayList, errorHas);
    QFETCH(QByteArrayList, nowhere);

    const ProbeRun run = runProbe(arguments, quitSwitches, valueArgument);
    QCOMPARE(run.exitCode, exitCode);
    // The parser ended the process, so the probe never wrote its report.
    QVERIFY2(!run.reported, "parse() returned");
    for (const QByteArray &text : outputHas)
        QVERIFY2(run.standardOutput.contains(text), text + " not in:\n" + run.standardOutput);
    for (const QByteArray &text : errorHas)
        QVERIFY2(run.standardError.contains(text), text + " not in:\n" + run.standardError);
    // A stream with no expected text must stay completely empty.
    if (errorHas.isEmpty())
        QCOMPARE(run.standardError, QByteArray());
    if (outputHas.isEmpty())
        QCOMPARE(run.standardOutput, QByteArray());
    // Texts that must appear in neither stream.
    for (const QByteArray &text : nowhere) {
        QVERIFY2(!run.standardOutput.contains(text), text);
        QVERIFY2(!run.standardError.contains(text), text);
    }
}

void TestToolCommandLine::applicationObject_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");

    // The application object takes its debugger argument out of the rebuilt
    // vector; the sanitizer build checks that its copy is freed all the same.
    QTest::newRow("qmljsdebugger taken by the application")
        << QStringList { "-qmljsdebugger=port:3768", "-q" } << QStringList { "-q" };
    QTest::newRow("arguments after dash dash kept")
        << QStringList { "-q", "--", "-c", "x" } << QStringList { "-q", "-c", "x" };
}

void TestToolCommandLine::applicationObject()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);

    // Offers one quit switch and has the probe build its application object from the rebuilt
    // vector.
    const ProbeRun run = runProbe(arguments, 1, false, true);
    QVERIFY2(run.reported, run.standardError.constData());
    QCOMPARE(run.exitCode, 0);
    // -q is in every row, so parse() returns QuitRequested.
    QCOMPARE(run.report.value(0), QStringLiteral("result=%1").arg(int(ToolCommandLine::QuitRequested)));
    // The report shows the arguments as the application object left them, so a taken debugger
    // argument is missing.
    QCOMPARE(run.report.mid(2), QStringList { VX_TOOLCOMMANDLINE_PROBE } + kept);
}

QTEST_GUILESS_MAIN(TestToolCommandLine)
#include "tst_toolcommandline.moc"
