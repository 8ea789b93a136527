/*
 * Tests the logger core mostly from outside: each HelperRun starts the helper program in a private
 * data root, clears every logging switch, sets only the ones a case names, and then checks its
 * standard output, the log files it leaves, the 'writers=' count it reports on standard error, and
 * how it ended. Cases that need a core of their own rerun this binary in a fresh process and check
 * the files there. Every output they compare starts with four banner lines, then the records in
 * order, and at notice level ends with the end-of-log line.
 */
#include "framework/logging/logger.h"
#include "framework/logging/loggercore.h"

#include "tests/support/ownprocess.h"
#include "tests/support/testsession.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Every run removes all of these from the environment, so switches set for the test itself can
// never reach the helper; a case then sets only the ones it lists.
const QStringList logSwitches = {
    "VX_DISABLE_LOGGER",
    "VX_LOG_ENABLE_STDOUT",
    "VX_LOG_DISABLE_STDOUT",
    "VX_LOG_ENABLE_FILE",
    "VX_LOG_DISABLE_FILE",
    "VX_LOG_ENABLE_FILE_THREADED",
    "VX_LOG_DISABLE_FILE_THREADED",
    "VX_LOG_ENABLE_JOURNAL",
    "VX_LOG_DISABLE_JOURNAL",
    "VX_NETWORKMANAGER_LOG",
    "VX_LOG_FUNCTIONS",
};

// The last record a core writes at notice level or above; at warning level it is filtered like any
// other notice.
const QString endOfLogText = QStringLiteral("**** End of log ****");
// Compared verbatim with the warning the core queues when both file backends are selected, so it
// must match the core's text character for character.
const QString bothFilesWarning = QStringLiteral(
    "Cannot initizialze both threaded and direct logfile-loggers. Disabling threaded logger");

// Splits UTF-8 output at newlines and drops the empty piece a trailing newline leaves, so "a\nb\n"
// gives ["a", "b"] and empty output gives an empty list rather than [""].
QStringList lines(const QByteArray &text)
{
    QStringList result = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// The lines of every day's log file in a directory, oldest file first.
QStringList logFileLines(const QString &dir)
{
    // Files are read in name order and joined before splitting; a missing directory or an
    // unreadable file simply adds nothing, so the result is then shorter or empty.
    QByteArray all;
    for (const QString &name : QDir(dir).entryList({ "*.log" }, QDir::Files, QDir::Name)) {
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return lines(all);
}

// One helper process in a private data root, with only the given logging switches set.
struct HelperRun
{
    // Supplies the private data root and the base environment for the helper.
    TestSession session;
    // Holds the outcome of the last run; read by the accessors below.
    TestSession::Result result;

    // Order matters: all switches are removed first, then the requested ones are added, then
    // extraEnv, so extraEnv can override anything. Each pair is split at its first '=', so "A=b=c"
    // sets A to "b=c". The helper gets at most 60 seconds.
    void run(const QStringList &args, const QStringList &switches = {}, const QStringList &extraEnv = {})
    {
        QProcessEnvironment env = session.environment();
        for (const QString &name : logSwitches)
            env.remove(name);
        for (const QString &name : switches)
            env.insert(name, QString());
        for (const QString &pair : extraEnv)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        result = TestSupport::runProgram(QStringLiteral(VX_LOGHELPER_EXE), args, env, 60000);
    }
    // Addon runs write under logs/addons/vxLogTest instead of logs/vxLogTest.
    QString logDir(bool addon = false) const
    {
        return session.dataRoot()
            + (addon ? QStringLiteral("/logs/addons/vxLogTest") : QStringLiteral("/logs/vxLogTest"));
    }
    // True as soon as the ordinary log directory holds one .log file, whatever its contents.
    bool hasLogFile() const { return !QDir(logDir()).entryList({ "*.log" }, QDir::Files).isEmpty(); }
    QStringList fileLines(bool addon = false) const { return logFileLines(logDir(addon)); }
    QStringList stdoutLines() const { return lines(result.standardOutput); }
    // Takes the number after "writers=" in standard error; -1 when the helper reported none, so a
    // missing report fails every comparison with 0 or 1.
    int writerThreads() const
    {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("writers=(\\d+)"))
                                              .match(QString::fromUtf8(result.standardError));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // A crash or a timeout counts as unclean even if the exit code happens to be 0.
    bool endedCleanly() const { return result.finished && !result.crashed && result.exitCode == 0; }
};

// The message part of a file line.
QString fileText(const QString &line)
{
    // Matches the fixed prefix of a file line: day.month.year, time with milliseconds, " - ", then
    // a level of capitals, digits and spaces such as "INFO 3", then ": ". For a line ending in "-
    // WARNING: text" the result is "text".
    static const QRegularExpression prefix(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} - [A-Z0-9 ]+: "));
    const QRegularExpressionMatch m = prefix.match(line);
    // A line without the prefix keeps its text behind a marker, so every comparison with it fails
    // and the bad line shows in the failure.
    return m.hasMatch() ? line.mid(m.capturedLength()) : QStringLiteral("<bad line> ") + line;
}

// Runs a case of this binary in a process of its own, in a private data root without logging switches.
void runInOwnSession(const QString &testCase)
{
    // A fresh session gives the child its own data root, so the files it checks hold only its own
    // records.
    TestSession session;
    QProcessEnvironment env = session.environment();
    for (const QString &name : logSwitches)
        env.remove(name);
    // The case name selects which slot (and row) the child runs.
    const TestSession::Result result = TestSupport::runInOwnProcess(testCase, env);
    // The child's standard error becomes the failure message.
    QVERIFY2(result.finished && !result.crashed && result.exitCode == 0, result.standardError.constData());
}

// The log directory of the cases that run in their own session.
QString ownLogDir() { return qEnvironmentVariable("VX_DATA_ROOT") + QStringLiteral("/logs/vxLogTest"); }

} // namespace

// Runs QTest cases for the logger core. Most start the helper program; some rerun this binary in a
// process of their own.
class tst_LoggerCore : public QObject
{
    Q_OBJECT

private slots:
    void metaTypes();
    void queuedRecordsFollowTheBanner_data();
    void queuedRecordsFollowTheBanner();
    void banner_data();
    void banner();
    void endOfLog_data();
    void endOfLog();
    void neverInitialisedWritesNothing();
    void backendSelection_data();
    void backendSelection();
    void addonLogDirectory_data();
    void addonLogDirectory();
    void threadedFileWritesOnTheWriterThread();
    void disabledLogger_data();
    void disabledLogger();
    void fatalAborts_data();
    void fatalAborts();
    void filterRules_data();
    void filterRules();
    void functionNamesOfQtMessages();
    void threadedCoreEndsBeforeApplication();
    void writerRecordWithoutApplicationKeepsItsPlace();
    void severalThreads_data();
    void severalThreads();
};

// A core is constructed before the name lookups, which find only types registered by then.
void tst_LoggerCore::metaTypes()
{
    LoggerCore core;
    QCOMPARE(QMetaType::fromName("Logger::Loglevel"), QMetaType::fromType<Logger::Loglevel>());
    QCOMPARE(QMetaType::fromName("LoggerCore::LogMessage"), QMetaType::fromType<LoggerCore::LogMessage>());
    // Queued calls copy the record through its meta-type.
    LoggerCore::LogMessage record;
    record.message = QStringLiteral("m");
    record.line = 7;
    const QVariant copy = QVariant::fromValue(record);
    QCOMPARE(copy.value<LoggerCore::LogMessage>().message, record.message);
    QCOMPARE(copy.value<LoggerCore::LogMessage>().line, 7);
    // A default record carries line -1, distinct from any real line number.
    QCOMPARE(LoggerCore::LogMessage().line, -1);
}

// Level 2 is notice and level 4 debug; every row starts the helper with pre-init records and a
// stdout core.
void tst_LoggerCore::queuedRecordsFollowTheBanner_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("expected");

    // Oldest first; each Qt message at the level of its type.
    QTest::newRow("notice level drops debug and info")
        << 2
        << QStringList { "N: helper: pre info", "W: helper: pre warning", "E: pre critical", "N: after init",
                         "N: " + endOfLogText };
    QTest::newRow("debug level keeps every record")
        << 4 << QStringList { "D: helper: pre debug", "N: helper: pre info", "W: helper: pre warning",
                              "E: pre critical",      "I: pre info3",        "N: after init",
                              "N: " + endOfLogText };
}

void tst_LoggerCore::queuedRecordsFollowTheBanner()
{
    QFETCH(int, level);
    QFETCH(QStringList, expected);

    HelperRun helper;
    // "pre=1" logs records before init; "init=level,backends" then starts the core with backend
    // mask 1, stdout only.
    helper.run({ "pre=1", QStringLiteral("init=%1,1").arg(level) });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    const QStringList out = helper.stdoutLines();
    // Four banner lines come before the queued records, whatever the level.
    QCOMPARE(out.size(), 4 + expected.size());
    // The first banner line is a rule of 111 dashes.
    QCOMPARE(out.at(0), "N: " + QString(111, QLatin1Char('-')));
    QVERIFY(out.at(1).startsWith("N: **** Current time: "));
    QVERIFY(out.at(2).startsWith("N: **** Program ("));
    // The helper's name "vxLogTest" and version "1.2.3" appear in the fourth banner line.
    QVERIFY(out.at(3).startsWith("N: **** vxLogTest, version 1.2.3 (Build: "));
    QCOMPARE(out.mid(4), expected);
}

void tst_LoggerCore::banner_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");

    // The build stamp: a three-letter month, a day padded with a space, the year and the time, in
    // parentheses and followed by four asterisks.
    const QString build
        = QStringLiteral("\\(Build: [A-Z][a-z]{2} [ \\d]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d\\) \\*\\*\\*\\*");
    QTest::newRow("name and version") << "vxLogTest"
                                      << "1.2.3"
                                      << "^N: \\*\\*\\*\\* vxLogTest, version 1.2.3 " + build;
    QTest::newRow("name only") << "vxLogTest"
                               << ""
                               << "^N: \\*\\*\\*\\* vxLogTest " + build;
    // With no name the version is left out as well, so only the build stamp follows the asterisks.
    QTest::newRow("no name") << ""
                             << "1.2.3"
                             << "^N: \\*\\*\\*\\* " + build;
}

void tst_LoggerCore::banner()
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, expected);

    HelperRun helper;
    // Fixing TZ makes the offset +01:00 or +02:00 and the zone abbreviation CET or CEST, whatever
    // the machine's own zone.
    helper.run({ "init=4,1", "name=" + name, "version=" + version }, {}, { "TZ=Europe/Berlin" });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    const QStringList out = helper.stdoutLines();
    QVERIFY(out.size() >= 4);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^N: \\*\\*\\*\\* Current time: "
                                          "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\+0[12]:00 "
                                          "using timezone 'Europe/Berlin' \\(CES?T: '[^']+'\\)$"))
            .match(out.at(1))
            .hasMatch(),
        qPrintable(out.at(1)));
    // Everything after the first ')' of the program line must name the Qt version built against
    // and the one running.
    QCOMPARE(out.at(2).section(QLatin1Char(')'), 1),
             QStringLiteral(" built with Qt %1 running on %2.").arg(QT_VERSION_STR, qVersion()));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^N: \\*\\*\\*\\* Program \\(\\d+\\)")).match(out.at(2)).hasMatch(),
        qPrintable(out.at(2)));
    QVERIFY2(QRegularExpression(expected + "$").match(out.at(3)).hasMatch(), qPrintable(out.at(3)));
}

void tst_LoggerCore::endOfLog_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    // Backend mask 3 writes to both stdout and file; at level 1 the end-of-log notice is dropped,
    // and since nothing else is logged above warning, both outputs stay empty.
    QTest::newRow("notice level") << 2 << true;
    QTest::newRow("warning level") << 1 << false;
}

void tst_LoggerCore::endOfLog()
{
    QFETCH(int, level);
    QFETCH(bool, written);

    HelperRun helper;
    helper.run({ QStringLiteral("init=%1,3").arg(level) });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    const QStringList out = helper.stdoutLines();
    const QStringList file = helper.fileLines();
    QCOMPARE(!out.isEmpty() && out.last() == "N: " + endOfLogText, written);
    QCOMPARE(!file.isEmpty() && fileText(file.last()) == endOfLogText, written);
    if (!written) {
        QVERIFY(out.isEmpty());
        QVERIFY(file.isEmpty());
    }
}

// Records logged without init must go nowhere, even with switches that turn on stdout and file.
void tst_LoggerCore::neverInitialisedWritesNothing()
{
    HelperRun helper;
    helper.run({ "pre=1" }, { "VX_LOG_ENABLE_STDOUT", "VX_LOG_ENABLE_FILE" });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    QCOMPARE(helper.result.standardOutput, QByteArray());
    // Not even the logs directory is created.
    QVERIFY(!QFileInfo::exists(helper.session.dataRoot() + "/logs"));
    // No writer thread was started.
    QCOMPARE(helper.writerThreads(), 0);
}

// The mask given to init: 1 stdout, 2 file, 4 threaded file, 8 journal. Switches override it. With
// both file bits set the direct file wins and no writer thread starts; with both file switches set
// the threaded file wins. VX_DISABLE_LOGGER drops the mask but still honours switches.
void tst_LoggerCore::backendSelection_data()
{
    QTest::addColumn<int>("backends");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("toStdout");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<bool>("writerThread");

    using L = QStringList;
    QTest::newRow("none") << 0 << L() << false << false << false;
    QTest::newRow("stdout") << 1 << L() << true << false << false;
    QTest::newRow("file") << 2 << L() << false << true << false;
    QTest::newRow("threaded file") << 4 << L() << false << true << true;
    QTest::newRow("file and threaded file") << 6 << L() << false << true << false;
    QTest::newRow("all three") << 7 << L() << true << true << false;
    QTest::newRow("journal alone") << 8 << L() << false << false << false;
    QTest::newRow("enable stdout") << 0 << L { "VX_LOG_ENABLE_STDOUT" } << true << false << false;
    QTest::newRow("disable stdout") << 1 << L { "VX_LOG_DISABLE_STDOUT" } << false << false << false;
    QTest::newRow("enable and disable stdout")
        << 0 << L { "VX_LOG_ENABLE_STDOUT", "VX_LOG_DISABLE_STDOUT" } << false << false << false;
    QTest::newRow("enable file replaces threaded")
        << 4 << L { "VX_LOG_ENABLE_FILE" } << false << true << false;
    QTest::newRow("disable file") << 2 << L { "VX_LOG_DISABLE_FILE" } << false << false << false;
    QTest::newRow("enable threaded replaces file")
        << 2 << L { "VX_LOG_ENABLE_FILE_THREADED" } << false << true << true;
    QTest::newRow("disable threaded") << 4 << L { "VX_LOG_DISABLE_FILE_THREADED" } << false << false << false;
    QTest::newRow("enable both files: threaded wins")
        << 0 << L { "VX_LOG_ENABLE_FILE", "VX_LOG_ENABLE_FILE_THREADED" } << false << true << true;
    QTest::newRow("enable journal") << 1 << L { "VX_LOG_ENABLE_JOURNAL" } << true << false << false;
    QTest::newRow("disable journal") << 9 << L { "VX_LOG_DISABLE_JOURNAL" } << true << false << false;
    QTest::newRow("disabled logger drops the selection")
        << 3 << L { "VX_DISABLE_LOGGER" } << false << false << false;
    QTest::newRow("disabled logger keeps the switches")
        << 3 << L { "VX_DISABLE_LOGGER", "VX_LOG_ENABLE_FILE_THREADED" } << false << true << true;
}

void tst_LoggerCore::backendSelection()
{
    QFETCH(int, backends);
    QFETCH(QStringList, switches);
    QFETCH(bool, toStdout);
    QFETCH(bool, toFile);
    QFETCH(bool, writerThread);

    HelperRun helper;
    // Debug level with the row's mask.
    helper.run({ QStringLiteral("init=4,%1").arg(backends) }, switches);
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    QCOMPARE(!helper.result.standardOutput.isEmpty(), toStdout);
    QCOMPARE(helper.hasLogFile(), toFile);
    QCOMPARE(helper.writerThreads(), writerThread ? 1 : 0);
    // Stdout output must end with the end-of-log line.
    if (toStdout)
        QCOMPARE(helper.stdoutLines().last(), "N: " + endOfLogText);
    if (!toFile)
        return;
    const QStringList file = helper.fileLines();
    // At least four banner lines, one record after them, and the end-of-log line.
    QVERIFY(file.size() >= 6);
    // Warned only when the mask itself holds both file bits, such as 6 or 7; the row that asks for
    // both files through switches has mask 0 and expects no warning.
    const bool warned = (backends & 6) == 6;
    // The warning was queued before init, so it follows the four banner lines.
    QCOMPARE(fileText(file.at(4)), warned ? bothFilesWarning : QStringLiteral("after init"));
    // The level names in the file prefix tell the queued warning apart from the "after init"
    // record, which is written at info 3.
    QVERIFY(file.at(4).contains(warned ? " - WARNING: " : " - INFO 3: "));
    QCOMPARE(fileText(file.last()), endOfLogText);
}

void tst_LoggerCore::addonLogDirectory_data()
{
    QTest::addColumn<int>("backends");
    QTest::newRow("file") << 2;
    QTest::newRow("threaded file") << 4;
}

// The addon flag given to init reaches the file backends.
void tst_LoggerCore::addonLogDirectory()
{
    QFETCH(int, backends);

    HelperRun helper;
    helper.run({ QStringLiteral("init=4,%1").arg(backends), "addon=1" });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    // Nothing is written to the ordinary log directory when addon is set.
    QVERIFY(!QFileInfo::exists(helper.logDir()));
    const QStringList file = helper.fileLines(true);
    QVERIFY(file.size() >= 6);
    QCOMPARE(fileText(file.at(4)), QStringLiteral("after init"));
    QCOMPARE(fileText(file.last()), endOfLogText);
}

void tst_LoggerCore::disabledLogger_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("toStdout");
    QTest::newRow("disabled") << QStringList { "VX_DISABLE_LOGGER" } << false;
    QTest::newRow("disabled, stdout switched on")
        << QStringList { "VX_DISABLE_LOGGER", "VX_LOG_ENABLE_STDOUT" } << true;
}

void tst_LoggerCore::disabledLogger()
{
    QFETCH(QStringList, switches);
    QFETCH(bool, toStdout);

    HelperRun helper;
    // "qtwarning=1" makes the helper emit a Qt warning after init.
    helper.run({ "init=4,1", "qtwarning=1" }, switches);
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    // Qt messages bypass the logger and reach Qt's own output.
    QVERIFY(helper.result.standardError.contains("qt warning"));
    QVERIFY(!helper.result.standardOutput.contains("qt warning"));
    // A disabled logger still writes its own records to stdout when a switch turns stdout on.
    QCOMPARE(helper.stdoutLines().contains("N: after init"), toStdout);
}

void tst_LoggerCore::fatalAborts_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("written at level 0") << 0 << QByteArray("E: fatal message\n");
    QTest::newRow("filtered at level -1") << -1 << QByteArray();
}

void tst_LoggerCore::fatalAborts()
{
    QFETCH(int, level);
    QFETCH(QByteArray, expected);

    HelperRun helper;
    // "fatal=1" logs a fatal message, which must end the helper as a crash rather than with an
    // exit code.
    helper.run({ QStringLiteral("init=%1,1").arg(level), "fatal=1" });
    QVERIFY(helper.result.finished);
    QVERIFY(helper.result.crashed);
    // At level 0 the fatal record is still written as an error line; at level -1 nothing reaches
    // stdout.
    QCOMPARE(helper.result.standardOutput, expected);
}

void tst_LoggerCore::filterRules_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("networkManagerLog");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("debugOn");
    QTest::addColumn<bool>("infoOn");
    QTest::addColumn<bool>("warningOn");

    // Appended at every level unless VX_NETWORKMANAGER_LOG is set, so that category stays silent.
    const QStringList nm = { "networkmanager-qt.warning=false", "networkmanager-qt.info=false",
                             "networkmanager-qt.debug=false" };
    // Used from debug (4) upward and for a negative level; levels 2 and 3 share the notice rules,
    // which switch debug off for all categories.
    const QStringList full = { "default.warning=true", "qml.warning=true",   "default.info=true",
                               "qml.info=true",        "default.debug=true", "qml.debug=true" };
    const QStringList notice = { "default.warning=true", "qml.warning=true", "default.info=true",
                                 "qml.info=true", "*.debug=false" };
    QTest::newRow("error") << 0 << false
                           << QStringList { "*.warning=false", "*.info=false", "*.debug=false" } + nm << false
                           << false << false;
    QTest::newRow("warning") << 1 << false
                             << QStringList { "default.warning=true", "qml.warning=true", "*.info=false",
                                              "*.debug=false" }
            + nm << false << false
                             << true;
    QTest::newRow("notice") << 2 << false << notice + nm << false << true << true;
    QTest::newRow("info") << 3 << false << notice + nm << false << true << true;
    QTest::newRow("debug") << 4 << false << full + nm << true << true << true;
    QTest::newRow("above debug") << 7 << false << full + nm << true << true << true;
    QTest::newRow("negative") << -1 << false << full + nm << true << true << true;
    QTest::newRow("networkmanager log on") << 4 << true << full << true << true << true;
}

void tst_LoggerCore::filterRules()
{
    QFETCH(int, level);
    QFETCH(bool, networkManagerLog);
    QFETCH(QStringList, expected);
    QFETCH(bool, debugOn);
    QFETCH(bool, infoOn);
    QFETCH(bool, warningOn);

    // The parent reruns this row in a child process with VX_NETWORKMANAGER_LOG set or removed as
    // the row says, since the variable has to be in the child's environment and the rules handed
    // to Qt apply to the whole process.
    if (!TestSupport::inOwnProcess()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VX_NETWORKMANAGER_LOG"));
        if (networkManagerLog)
            env.insert(QStringLiteral("VX_NETWORKMANAGER_LOG"), QStringLiteral("1"));
        const TestSession::Result result
            = TestSupport::runInOwnProcess(QStringLiteral("filterRules:") + QTest::currentDataTag(), env);
        QVERIFY2(result.finished && result.exitCode == 0, result.standardError.constData());
        return;
    }
    LoggerCore core;
    // Only the rules are checked here; backend mask 0 writes nowhere.
    core.init(QString(), QString(), false, level, {}, 0, true);
    QCOMPARE(core.filterRules(), expected);

    // The rules that init hands to Qt switch the categories.
    Logger::init(QStringLiteral("vxLogTest"), QString(), false, level, 0);
    QLoggingCategory config("config");
    QCOMPARE(config.isDebugEnabled(), debugOn);
    QCOMPARE(config.isInfoEnabled(), infoOn);
    QCOMPARE(config.isWarningEnabled(), warningOn);
    // Critical messages pass at every level tested.
    QVERIFY(config.isCriticalEnabled());
    QLoggingCategory networkManager("networkmanager-qt");
    // The networkmanager-qt category warns only when the variable is set and warnings pass at this
    // level.
    QCOMPARE(networkManager.isWarningEnabled(), networkManagerLog && warningOn);
}

void tst_LoggerCore::functionNamesOfQtMessages()
{
    HelperRun helper;
    // VX_LOG_FUNCTIONS appends the function of a Qt message in brackets.
    helper.run({ "pre=1", "init=4,1" }, { "VX_LOG_FUNCTIONS" });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    const QStringList out = helper.stdoutLines();
    QVERIFY(out.contains("W: helper: pre warning [void {anonymous}::logBeforeInit()]"));
    // Records of the facade carry no function.
    QVERIFY(out.contains("I: pre info3"));
}

void tst_LoggerCore::threadedCoreEndsBeforeApplication()
{
    // Run in a fresh process so that this core's destruction and the application's end are the
    // only ones in it.
    if (!TestSupport::inOwnProcess()) {
        // The application object ends after the core, and must not reach for it then.
        runInOwnSession(QStringLiteral("threadedCoreEndsBeforeApplication"));
        return;
    }
    // The core is deleted straight after logging, so every record still queued for the writer
    // thread must be written during deletion.
    const int records = 500;
    auto *core = new LoggerCore;
    core->init(QStringLiteral("vxLogTest"), QString(), false, 4, {}, LoggerCore::ThreadedFile, true);
    for (int i = 0; i < records; ++i)
        core->log(Logger::Notice, QStringLiteral("record %1").arg(i));
    delete core;
    const QStringList texts = logFileLines(ownLogDir());
    // Four banner lines and all 500 records, in order, with no other line.
    QCOMPARE(texts.size(), 4 + records);
    QCOMPARE(fileText(texts.last()), QStringLiteral("record %1").arg(records - 1));
}

void tst_LoggerCore::threadedFileWritesOnTheWriterThread()
{
    if (!TestSupport::inOwnProcess()) {
        runInOwnSession(QStringLiteral("threadedFileWritesOnTheWriterThread"));
        return;
    }
    // Outlives the core, so that it is deleted only once its thread has ended.
    QObject busyWork;
    auto core = std::make_unique<LoggerCore>();
    core->init(QStringLiteral("vxLogTest"), QString(), false, 4, {}, LoggerCore::ThreadedFile, true);
    // The writer thread is found as a child of the core.
    auto *writer = core->findChild<QThread *>();
    QVERIFY(writer);
    busyWork.moveToThread(writer);
    QSemaphore busy;
    QSemaphore done;
    // Runs on the writer thread: it signals that it has started and then blocks until the test
    // releases done.
    QMetaObject::invokeMethod(&busyWork, [&] {
        busy.release();
        done.acquire();
    });
    // Waits until the writer is really blocked before logging.
    busy.acquire();
    // The writer thread is held up: a record logged now can only wait for it.
    const QString record = QStringLiteral("logged while the writer is busy");
    core->log(Logger::Notice, record);
    // Read while the writer is still blocked; only the banner may be there yet, which shows log()
    // left the record to the writer instead of writing it on the calling thread.
    const QStringList whileBusy = logFileLines(ownLogDir());
    done.release();
    // Destroying the core after the writer is released must still write the waiting record.
    core.reset();
    QCOMPARE(whileBusy.size(), 4);
    const QStringList atEnd = logFileLines(ownLogDir());
    QCOMPARE(atEnd.size(), 5);
    QCOMPARE(fileText(atEnd.last()), record);
}

// Without an application object records are written by their own thread, but one of the writer thread
// itself must not overtake a record still queued for it.
void tst_LoggerCore::writerRecordWithoutApplicationKeepsItsPlace()
{
    // "writerlog=1" makes the writer thread log a record of its own; the helper runs without an
    // application object.
    HelperRun helper;
    helper.run({ "writerlog=1" });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    QStringList texts;
    for (const QString &line : helper.fileLines())
        texts << fileText(line);
    // Four banner lines plus three records, in this exact order.
    QCOMPARE(texts.size(), 7);
    QCOMPARE(texts.mid(4), QStringList({ "after init", "logged by the writer", endOfLogText }));
}

void tst_LoggerCore::severalThreads_data()
{
    QTest::addColumn<int>("backends");
    QTest::addColumn<bool>("application");
    QTest::newRow("stdout") << 1 << true;
    QTest::newRow("file") << 2 << true;
    QTest::newRow("threaded file") << 4 << true;
    QTest::newRow("threaded file, no application object") << 4 << false;
}

void tst_LoggerCore::severalThreads()
{
    QFETCH(int, backends);
    QFETCH(bool, application);

    // Six threads each log 1500 numbered records "t<thread> <n>".
    const int threads = 6;
    const int count = 1500;
    HelperRun helper;
    helper.run({ QStringLiteral("init=4,%1").arg(backends), QStringLiteral("threads=%1").arg(threads),
                 QStringLiteral("count=%1").arg(count), application ? "app=1" : "app=0" });
    QVERIFY2(helper.endedCleanly(), helper.result.standardError.constData());
    QStringList texts;
    // On stdout the level prefix is 3 characters, or 11 with the "helper: " part; file texts lose
    // only that part, 8 characters.
    if (backends == 1) {
        for (const QString &line : helper.stdoutLines())
            texts << line.mid(line.startsWith("N: helper: ") ? 11 : 3);
    } else {
        for (const QString &line : helper.fileLines()) {
            const QString text = fileText(line);
            texts << (text.startsWith("helper: ") ? text.mid(8) : text);
        }
    }
    QCOMPARE(texts.last(), endOfLogText);
    const QRegularExpression numbered(QStringLiteral("^t(\\d+) (\\d+)$"));
    // Next expected number per thread: records from different threads may interleave, but each
    // thread's must arrive 0, 1, 2 and so on without a gap or repeat.
    QList<int> next(threads, 0);
    int seen = 0;
    for (const QString &text : texts) {
        const QRegularExpressionMatch m = numbered.match(text);
        if (!m.hasMatch()) {
            // Qt warns once that the writer thread's event loop runs without an application object.
            const bool expectedWarning
                = !application && text == "QEventLoop: Cannot be used without QApplication";
            // Any other line must be banner, rule, the "after init" record, or the one Qt warning
            // allowed without an application object.
            QVERIFY2(text.startsWith("****") || text.startsWith("---") || text == "after init"
                         || expectedWarning,
                     qPrintable(text));
            continue;
        }
        const int t = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), next[t]);
        ++next[t];
        ++seen;
    }
    // 9000 numbered records in all, so none was lost or duplicated.
    QCOMPARE(seen, threads * count);
}

// Runs the cases with a core application and no GUI.
QTEST_GUILESS_MAIN(tst_LoggerCore)
#include "tst_loggercore.moc"
