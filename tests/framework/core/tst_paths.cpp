/*
 * Checks Paths in four ways: every layout getter under several root environments, how roots and
 * derived directories are cached as variables change, the tool-name prefix, and the launcher
 * command's arguments. Layout and caching values come from the VX_PATHS_PROBE program. It is
 * started fresh for each run with a cleaned environment and a list of steps, and prints one line
 * per query. initTestCase gathers one full layout per environment, and the data-driven layout
 * cases then index into those lists. Only toolName and launcherCommand call Paths in this process.
 */
#include "framework/core/paths.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// The roots and their caches are process-wide, so every layout value is asked of
// a fresh probe process; only what depends on no root runs in here.
namespace {

enum class Root { Install, Data };

// query is the probe step naming a getter, with an argument after a colon for getters that take
// one. The expected value is the chosen root of the environment plus suffix.
struct Getter
{
    const char *query;
    Root root;
    const char *suffix;
};

// Suffixes copy the code's own separators: some end in a backslash and some do not, for example
// toolsDir.
const Getter layout[] = {
    { "installRoot", Root::Install, "" },
    { "dataRoot", Root::Data, "" },
    { "cacheDir", Root::Data, R"(\cache\)" },
    { "addonConfigsDir", Root::Install, R"(\addonConfigs\)" },
    { "presetsDir", Root::Install, R"(\presets\)" },
    { "screenControllerPresetsDir", Root::Install, R"(\screencontroller_presets)" },
    { "toolsDir", Root::Install, R"(\tools)" },
    { "currentToolsDir", Root::Install, R"(\tools\current)" },
    { "launcherDir", Root::Install, R"(\tools\current\vxLauncher\)" },
    { "launcherExe", Root::Install, R"(\tools\current\vxLauncher\vxLauncher.exe)" },
    { "launcherExeForVersion:11.17.2", Root::Install, R"(\tools\11.17.2\vxLauncher\vxLauncher.exe)" },
    { "addonsDir", Root::Data, R"(\addons\)" },
    { "dbDir", Root::Data, R"(\db\)" },
    { "dbFile:config", Root::Data, R"(\db\config.db)" },
    { "iniDir", Root::Data, R"(\ini\)" },
    { "keysDir", Root::Data, R"(\keys\)" },
    { "logsDir", Root::Data, R"(\logs\)" },
    { "logDir:vxDeskhand", Root::Data, R"(\logs\vxDeskhand\)" },
    { R"(logDir:a b\c)", Root::Data, R"(\logs\a b\c\)" },
    { "addonLogsDir", Root::Data, R"(\logs\addons\)" },
    { "addonLogDir:vxDeskhand", Root::Data, R"(\logs\addons\vxDeskhand\)" },
    { "masterConfFile", Root::Data, R"(\master.conf)" },
    { "mediaDir", Root::Data, R"(\media\)" },
    { "mediaMediaDir", Root::Data, R"(\media\media\)" },
    { "thumbnailsDir", Root::Data, R"(\media\thumbnails\)" },
    { "zelDir", Root::Data, R"(\media\zel\)" },
    { "playtimesDir", Root::Data, R"(\playtimes\)" },
    { "psDir", Root::Data, R"(\ps\)" },
    { "qmlAddonsDir", Root::Data, R"(\qmladdons\)" },
    { "screenConfigsDir", Root::Data, R"(\screenconfigs)" },
    { "tmpDir", Root::Data, R"(\tmp\)" },
    { "updatesDir", Root::Data, R"(\updates\)" },
};

// The install root with no variables set; the data root then defaults to this plus \data.
const QString defaultInstall = QStringLiteral(R"(C:\REVududi)");
const QString prefix = QStringLiteral(R"(\\?\)");

// The environments the whole layout is checked in, with the roots each should give.
struct Environment
{
    const char *name;
    QStringList variables;
    QString installRoot;
    QString dataRoot;
};

const QList<Environment> &environments()
{
    // The rows encode the rules. The prefix goes in front of the default roots but is ignored when
    // both overrides are set. An install override alone moves the data root below it. Overrides
    // are used as given, trailing separator included.
    static const QList<Environment> list {
        { "defaults", {}, defaultInstall, defaultInstall + R"(\data)" },
        { "path prefix",
          { "QUILLMOOR_PATH_PREFIX=" + prefix },
          prefix + defaultInstall,
          prefix + defaultInstall + R"(\data)" },
        { "both overrides",
          { R"(VX_INSTALL_ROOT=E:\inst)", R"(VX_DATA_ROOT=F:\data)" },
          R"(E:\inst)",
          R"(F:\data)" },
        { "install override only", { R"(VX_INSTALL_ROOT=E:\inst)" }, R"(E:\inst)", R"(E:\inst\data)" },
        { "overrides ending in a separator",
          { R"(VX_INSTALL_ROOT=E:\inst\)", R"(VX_DATA_ROOT=F:\data\)" },
          R"(E:\inst\)",
          R"(F:\data\)" },
        { "prefix beside overrides",
          { "QUILLMOOR_PATH_PREFIX=/p/", R"(VX_INSTALL_ROOT=E:\inst)", R"(VX_DATA_ROOT=F:\data)" },
          R"(E:\inst)",
          R"(F:\data)" },
    };
    return list;
}

QStringList runProbe(const QStringList &variables, const QStringList &steps)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The three root variables are removed from the inherited environment, so the runner's own
    // settings cannot leak into the expectations.
    for (const char *name : { "VX_INSTALL_ROOT", "VX_DATA_ROOT", "QUILLMOOR_PATH_PREFIX" })
        env.remove(QString::fromLatin1(name));
    for (const QString &variable : variables)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VX_PATHS_PROBE), steps);
    // A timeout, crash or nonzero exit returns one line holding the probe's error output, which
    // fails any comparison and shows the cause.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return { QStringLiteral("probe failed: ") + QString::fromLocal8Bit(probe.readAllStandardError()) };
    QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    // removeLast drops the piece after the final newline; on empty output it drops the single
    // empty piece, giving an empty list.
    lines.removeLast();
    return lines;
}

// Builds a QStringList from UTF-8 literals so the caching rows stay short.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList result;
    for (const char *item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

} // namespace

class TestPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout_data();
    void layout();
    void caching_data();
    void caching();
    void toolName_data();
    void toolName();
    void launcherCommand_data();
    void launcherCommand();

private:
    // One list of getter values per environment, in the order of environments() and ::layout. A
    // failed probe leaves only its error line, so value() returns an empty string for the later
    // getters.
    QList<QStringList> m_layouts;
};

void TestPaths::initTestCase()
{
    QStringList queries;
    for (const Getter &getter : ::layout)
        queries.append(QString::fromLatin1(getter.query));
    for (const Environment &environment : environments())
        m_layouts.append(runProbe(environment.variables, queries));
}

void TestPaths::layout_data()
{
    QTest::addColumn<int>("environment");
    QTest::addColumn<int>("getter");
    QTest::addColumn<QString>("expected");

    // One row per environment and getter. For example, "install override only: dbDir" expects
    // E:\inst\data\db\.
    for (int e = 0; e < environments().size(); ++e) {
        const Environment &environment = environments().at(e);
        for (int g = 0; g < int(std::size(::layout)); ++g) {
            const Getter &getter = ::layout[g];
            const QString root
                = getter.root == Root::Install ? environment.installRoot : environment.dataRoot;
            QTest::addRow("%s: %s", environment.name, getter.query) << e << g << root + getter.suffix;
        }
    }
}

void TestPaths::layout()
{
    QFETCH(int, environment);
    QFETCH(int, getter);
    QFETCH(QString, expected);

    QCOMPARE(m_layouts.at(environment).value(getter), expected);
}

void TestPaths::caching_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    // The values the probe gives with no variable set: the default install root, its data root,
    // and its cache directory.
    const char *install = R"(C:\REVududi)";
    const char *data = R"(C:\REVududi\data)";
    const char *cache = R"(C:\REVududi\data\cache\)";

    // Steps are queries, or set:NAME=VALUE and unset:NAME, which change the probe's environment
    // between queries and print nothing, so expected has one entry per query. The rows pin down
    // the caching rules. An override is read at every call. A default root is computed once and
    // kept even if an override appears later. The prefix is read once, and an empty variable
    // counts as unset.
    QTest::newRow("install override read at every call")
        << list({ R"(VX_INSTALL_ROOT=A:\one)" })
        << list({ "installRoot", R"(set:VX_INSTALL_ROOT=B:\two)", "installRoot" })
        << list({ R"(A:\one)", R"(B:\two)" });
    QTest::newRow("install default cached, later override ignored")
        << list({}) << list({ "installRoot", R"(set:VX_INSTALL_ROOT=B:\two)", "installRoot", "toolsDir" })
        << list({ install, install, R"(C:\REVududi\tools)" });
    QTest::newRow("install override removed, default cached from then on")
        << list({ R"(VX_INSTALL_ROOT=A:\one)" })
        << list({ "installRoot", "unset:VX_INSTALL_ROOT", "installRoot", R"(set:VX_INSTALL_ROOT=B:\two)",
                  "installRoot" })
        << list({ R"(A:\one)", install, install });
    // The prefix is joined to the default install root as plain text, with no separator added.
    QTest::newRow("prefix read once")
        << list({ "QUILLMOOR_PATH_PREFIX=P:" })
        << list({ "installRoot", "set:QUILLMOOR_PATH_PREFIX=Q:", "installRoot" })
        << list({ R"(P:C:\REVududi)", R"(P:C:\REVududi)" });
    QTest::newRow("empty install override is unset")
        << list({ "VX_INSTALL_ROOT=" })
        << list({ "installRoot", R"(set:VX_INSTALL_ROOT=B:\two)", "installRoot" })
        << list({ install, install });
    QTest::newRow("empty prefix is unset")
        << list({ "QUILLMOOR_PATH_PREFIX=" }) << list({ "installRoot" }) << list({ install });
    QTest::newRow("data root cached from install override")
        << list({ R"(VX_INSTALL_ROOT=A:\one)" })
        << list({ "dataRoot", R"(set:VX_INSTALL_ROOT=B:\two)", "dataRoot", "installRoot" })
        << list({ R"(A:\one\data)", R"(A:\one\data)", R"(B:\two)" });
    QTest::newRow("data default cached, later override ignored")
        << list({}) << list({ "dataRoot", R"(set:VX_DATA_ROOT=D:\d)", "dataRoot", "dbDir" })
        << list({ data, data, R"(C:\REVududi\data\db\)" });
    QTest::newRow("empty data override is unset")
        << list({ "VX_DATA_ROOT=" }) << list({ "dataRoot", R"(set:VX_DATA_ROOT=D:\d)", "dataRoot" })
        << list({ data, data });
    QTest::newRow("data override read at every call")
        << list({ R"(VX_DATA_ROOT=D:\d)" }) << list({ "dataRoot", R"(set:VX_DATA_ROOT=E:\e)", "dataRoot" })
        << list({ R"(D:\d)", R"(E:\e)" });
    // Answering from the data override never computes the install root, so a later install
    // override still takes effect.
    QTest::newRow("data override leaves the install root uncomputed")
        << list({ R"(VX_DATA_ROOT=D:\d)" })
        << list({ "dataRoot", R"(set:VX_INSTALL_ROOT=B:\two)", "installRoot" })
        << list({ R"(D:\d)", R"(B:\two)" });
    QTest::newRow("install root cached before the data root")
        << list({}) << list({ "installRoot", R"(set:VX_INSTALL_ROOT=B:\two)", "dataRoot" })
        << list({ install, data });
    // cacheDir keeps the root of its first call, while dataRoot and tmpDir follow the override set
    // later.
    QTest::newRow("cache dir keeps the data override of its first call")
        << list({ R"(VX_DATA_ROOT=D:\d)" })
        << list({ "cacheDir", R"(set:VX_DATA_ROOT=E:\e)", "cacheDir", "dataRoot", "tmpDir" })
        << list({ R"(D:\d\cache\)", R"(D:\d\cache\)", R"(E:\e)", R"(E:\e\tmp\)" });
    QTest::newRow("cache dir keeps the default")
        << list({}) << list({ "cacheDir", R"(set:VX_DATA_ROOT=E:\e)", "cacheDir" }) << list({ cache, cache });
    // dbFile and presetsDir are rebuilt from the current roots at each call.
    QTest::newRow("table getters keep no cache")
        << list({ R"(VX_DATA_ROOT=D:\d)", R"(VX_INSTALL_ROOT=A:\one)" })
        << list({ "dbFile:config", "presetsDir", R"(set:VX_DATA_ROOT=E:\e)", R"(set:VX_INSTALL_ROOT=B:\two)",
                  "dbFile:config", "presetsDir" })
        << list({ R"(D:\d\db\config.db)", R"(A:\one\presets\)", R"(E:\e\db\config.db)",
                  R"(B:\two\presets\)" });
    // belowRoot prints 1 or 0 for whether the path lies under the roots in effect at that step.
    // The old root's path stops matching once the override moves.
    QTest::newRow("resolver follows the data override")
        << list({ R"(VX_DATA_ROOT=D:\d)" })
        << list({ "belowRoot:/d/db/zel.db", R"(set:VX_DATA_ROOT=E:\e)", "belowRoot:/e/db/zel.db",
                  "belowRoot:/d/db/zel.db" })
        << list({ "1", "1", "0" });
    QTest::newRow("resolver follows the install override")
        << list({ R"(VX_INSTALL_ROOT=A:\one)", R"(VX_DATA_ROOT=D:\d)" })
        << list({ "belowRoot:/one/presets", R"(set:VX_INSTALL_ROOT=B:\two)", "belowRoot:/two/presets",
                  "belowRoot:/one/presets" })
        << list({ "1", "1", "0" });
    QTest::newRow("resolver follows a removed override to the default")
        << list({ R"(VX_DATA_ROOT=D:\d)" })
        << list({ "belowRoot:/d/x", "unset:VX_DATA_ROOT", "belowRoot:/REVududi/data/x", "belowRoot:/d/x" })
        << list({ "1", "1", "0" });
    QTest::newRow("resolver keeps the default data root")
        << list({}) << list({ "belowRoot:/REVududi/data/db", R"(set:VX_DATA_ROOT=E:\e)", "belowRoot:/e/db" })
        << list({ "1", "0" });
}

void TestPaths::caching()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    QCOMPARE(runProbe(variables, steps), expected);
}

void TestPaths::toolName_data()
{
    // Paths::toolName adds vx without looking at the name: an empty name gives vx, and vxPlayer
    // gives vxvxPlayer.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Deskhand") << u"Deskhand"_s << u"vxDeskhand"_s;
    QTest::newRow("empty") << u""_s << u"vx"_s;
    QTest::newRow("prefix added even when present") << u"vxPlayer"_s << u"vxvxPlayer"_s;
}

void TestPaths::toolName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QCOMPARE(QString::fromStdString(Paths::toolName(name.toStdString())), expected);
}

void TestPaths::launcherCommand_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<bool>("suppressUser");
    QTest::addColumn<QString>("baseDir");
    QTest::addColumn<QStringList>("args");

    // The arguments are always -t first, then -u, -b and -a as they apply. The exact,
    // case-sensitive name vxPlayer2 becomes vxPlayer and adds -a with this text. -u 1000 appears
    // only when asUser is set and suppressUser is not. A non-empty base dir follows -b in double
    // quotes, while the tool name is never quoted.
    const QString playerArgs = QStringLiteral(R"("-n 1")");

    QTest::newRow("player as user with base dir")
        << u"vxPlayer2"_s << u""_s << true << false << uR"(D:\base dir)"_s
        << QStringList { "-t", "vxPlayer", "-u", "1000", "-b", R"("D:\base dir")", "-a", playerArgs };
    QTest::newRow("player alone") << u"vxPlayer2"_s << u""_s << false << false << u""_s
                                  << QStringList { "-t", "vxPlayer", "-a", playerArgs };
    QTest::newRow("tool alone") << u"vxDeskhand"_s << u""_s << false << false << u""_s
                                << QStringList { "-t", "vxDeskhand" };
    QTest::newRow("tool as user") << u"vxDeskhand"_s << u""_s << true << false << u""_s
                                  << QStringList { "-t", "vxDeskhand", "-u", "1000" };
    QTest::newRow("user suppressed") << u"vxDeskhand"_s << u""_s << true << true << u""_s
                                     << QStringList { "-t", "vxDeskhand" };
    QTest::newRow("suppress without user")
        << u"vxDeskhand"_s << u""_s << false << true << u""_s << QStringList { "-t", "vxDeskhand" };
    QTest::newRow("player name is case-sensitive")
        << u"vxplayer2"_s << u""_s << false << false << u""_s << QStringList { "-t", "vxplayer2" };
    QTest::newRow("player name is the whole text")
        << u"vxPlayer2x"_s << u""_s << false << false << u""_s << QStringList { "-t", "vxPlayer2x" };
    QTest::newRow("tool never quoted") << uR"(my "tool")"_s << u""_s << false << false << u"D:"_s
                                       << QStringList { "-t", R"(my "tool")", "-b", R"("D:")" };
    // The version leaves the arguments as they are and changes only the executable checked below.
    QTest::newRow("versioned launcher")
        << u"vxStartup"_s << u"11.17.2"_s << false << false << u""_s << QStringList { "-t", "vxStartup" };
}

void TestPaths::launcherCommand()
{
    QFETCH(QString, tool);
    QFETCH(QString, version);
    QFETCH(bool, asUser);
    QFETCH(bool, suppressUser);
    QFETCH(QString, baseDir);
    QFETCH(QStringList, args);

    const Paths::LaunchCommand command = Paths::launcherCommand(tool.toStdString(), version.toStdString(),
                                                                asUser, suppressUser, baseDir.toStdString());
    QStringList actual;
    for (const std::string &arg : command.args)
        actual.append(QString::fromStdString(arg));
    QCOMPARE(actual, args);
    // The layout values themselves are checked in fresh processes above.
    const std::string exe
        = version.isEmpty() ? Paths::launcherExe() : Paths::launcherExeForVersion("11.17.2");
    QCOMPARE(command.exe, exe);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
