/*
 * Tests the pass that creates each data and install directory and grants the users group rwx with
 * a matching default entry, plus the single-directory call ensureDirectory. Every call runs in a
 * child of this same executable. When main sees a child case, directoryChild installs a counting
 * access-list store and a message handler, makes the call and prints message, result and writes
 * lines on standard error. runChild starts that child with the session's environment and
 * misccommon debug logging on, then parses those lines into an Outcome. Each test compares the
 * Outcome with the tree and access lists the session's roots hold afterwards.
 */
#include "framework/core/misccommon.h"

#include "tests/support/acltools.h"
#include "tests/support/childcase.h"
#include "tests/support/hostilemember.h"
#include "tests/support/recordingstore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Which session root a table entry is appended to.
enum Root { Data, Install };

struct Directory
{
    Root root;
    const char *layout; // appended to the root as the layout getters form it
};

// The data directories in the order the pass takes them.
const Directory directories[] = {
    { Data, "" },
    { Data, "\\cache\\" },
    { Data, "\\media\\" },
    { Data, "\\media\\thumbnails\\" },
    { Data, "\\media\\media\\" },
    { Data, "\\media\\zel\\" },
    { Data, "\\playtimes\\" },
    { Data, "\\ps\\" },
    { Data, "\\logs\\" },
    { Data, "\\logs\\vxDeskhand\\" },
    { Data, "\\db\\" },
    { Data, "\\updates\\" },
    { Data, "\\tmp\\" },
    { Data, "\\ini\\" },
    { Install, "\\presets\\" },
    { Install, "\\screencontroller_presets" },
    { Data, "\\keys\\" },
    { Data, "\\screenconfigs" },
    { Data, "\\qmladdons\\" },
    { Data, "\\addons\\" },
    { Install, "\\addonConfigs\\" },
};
// The table has 21 entries, so a pass over a fresh tree must report 21 writes, one per directory.
constexpr int directoryCount = int(sizeof(directories) / sizeof(directories[0]));

// Written in the form recordMessage prints once runChild strips the marker: type, category, text.
// Every pass logs it first.
const QString debugLine = QStringLiteral("debug misccommon: Checking and creating directories");

// What a child reports: its messages, result and number of access-list writes on standard
// error, and its standard output as it is.
struct Outcome
{
    // True only when the child finished without crashing and exited 0. directoryChild returns 0
    // whatever the call returned, so this says the child reported, not that the call succeeded.
    bool ran = false;
    QStringList messages;
    QString result;
    // Stays -1 when no writes line arrives, so a child that stopped early fails any count
    // comparison.
    int writes = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

} // namespace

// The directory pass and its single steps, each run in a child process: the layout caches its
// roots, and the messages go through a process-wide handler.
class TestMiscCommonDirectories : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void pass();
    void partialAccessMadeFull();
    void anotherUsersDirectory();
    void blocked_data();
    void blocked();
    void dataRootCannotBeCreated();
    void plantedLink_data();
    void plantedLink();
    void ensure_data();
    void ensure();
    void unprivileged_data();
    void unprivileged();

private:
    QString layoutPath(int index) const;
    QString nativePath(int index) const;
    QStringList aclSnapshot() const;
    Outcome runChild(const QString &call, const QMap<QString, QString> &variables = {},
                     const QStringList &wrapper = {}) const;

    std::unique_ptr<TestSession> m_session;
};

// A new session before every test function, so no test sees the directories or ACLs another one
// left.
void TestMiscCommonDirectories::init()
{
    m_session = std::make_unique<TestSession>();
    QVERIFY(m_session->isValid());
}

// Builds the path the code under test uses in its messages: root plus the backslash layout suffix,
// trailing separator kept.
QString TestMiscCommonDirectories::layoutPath(int index) const
{
    const Directory &directory = directories[index];
    const QString root = directory.root == Data ? m_session->dataRoot() : m_session->installRoot();
    return root + QLatin1String(directory.layout);
}

QString TestMiscCommonDirectories::nativePath(int index) const
{
    return layoutPath(index).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Lists each root and every entry below it, hidden ones included, with each path followed by its
// ACL lines. Two equal snapshots mean a pass created, removed and regranted nothing.
QStringList TestMiscCommonDirectories::aclSnapshot() const
{
    QStringList snapshot;
    for (const QString &root : { m_session->dataRoot(), m_session->installRoot() }) {
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        snapshot << root << TestSupport::aclLines(root);
        while (it.hasNext()) {
            const QString path = it.next();
            snapshot << path << TestSupport::aclLines(path);
        }
    }
    return snapshot;
}

Outcome TestMiscCommonDirectories::runChild(const QString &call, const QMap<QString, QString> &variables,
                                            const QStringList &wrapper) const
{
    QProcessEnvironment env = m_session->environment();
    // This turns on the debug line every pass logs. A QT_LOGGING_RULES entry in variables replaces
    // it, because the caller's values are inserted afterwards.
    env.insert("QT_LOGGING_RULES", "misccommon.debug=true");
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    const TestSession::Result result = TestSupport::runChildCase(call, env, wrapper);
    Outcome outcome;
    outcome.ran = result.finished && !result.crashed && result.exitCode == 0;
    outcome.standardOutput = result.standardOutput;
    outcome.standardError = result.standardError;
    // Lines are sorted by their marker; the mid offsets are the marker lengths, 8 for message| and
    // 7 for the others. Messages collect in order, a repeated result or writes line overwrites the
    // earlier one, and unmarked lines are ignored.
    for (const QString &line : QString::fromLocal8Bit(result.standardError).split(QLatin1Char('\n'))) {
        if (line.startsWith("message|"))
            outcome.messages << line.mid(8);
        else if (line.startsWith("result|"))
            outcome.result = line.mid(7);
        else if (line.startsWith("writes|"))
            outcome.writes = line.mid(7).toInt();
    }
    return outcome;
}

void TestMiscCommonDirectories::pass()
{
    const Outcome first = runChild("pass");
    QVERIFY2(first.ran, first.standardError.constData());
    QCOMPARE(first.result, QStringLiteral("true"));
    QCOMPARE(first.messages, QStringList { debugLine });
    // A fresh tree needs exactly one access-list write per directory.
    QCOMPARE(first.writes, directoryCount);
    QCOMPARE(first.standardOutput, QByteArray());
    for (int i = 0; i < directoryCount; ++i) {
        const QString path = nativePath(i);
        QVERIFY2(QFileInfo(path).isDir(), qPrintable(path));
        const QStringList acl = TestSupport::aclLines(path);
        QVERIFY2(acl.contains("group:users:rwx") && acl.contains("default:group:users:rwx"),
                 qPrintable(path + ": " + acl.join(", ")));
    }

    // The second pass must find every grant already in place: zero writes and an identical
    // snapshot of all paths and ACLs.
    const QStringList before = aclSnapshot();
    const Outcome second = runChild("pass");
    QVERIFY2(second.ran, second.standardError.constData());
    QCOMPARE(second.result, QStringLiteral("true"));
    QCOMPARE(second.messages, QStringList { debugLine });
    QCOMPARE(second.writes, 0);
    QCOMPARE(aclSnapshot(), before);
}

void TestMiscCommonDirectories::partialAccessMadeFull()
{
    // Index 12 is tmp. It starts with users limited to r-x plus two unrelated entries. The pass
    // must raise users to rwx with a default entry and leave the user 1234 and group 4321 entries
    // unchanged.
    const QString tmp = nativePath(12);
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(TestSupport::setAcl(tmp, { "-m", "g:users:r-x,u:1234:r-x,g:4321:rwx" }));

    const Outcome outcome = runChild("pass");
    QVERIFY2(outcome.ran, outcome.standardError.constData());
    QCOMPARE(outcome.result, QStringLiteral("true"));
    const QStringList acl = TestSupport::aclLines(tmp);
    QVERIFY2(acl.contains("group:users:rwx") && acl.contains("default:group:users:rwx")
                 && !acl.contains("group:users:r-x") && acl.contains("user:1234:r-x")
                 && acl.contains("group:4321:rwx"),
             qPrintable(acl.join(", ")));
}

// The player runs as another user and owns parts of the tree: its directory is granted to as
// the tools' own, and the pass goes on to the directories after it.
void TestMiscCommonDirectories::anotherUsersDirectory()
{
    if (geteuid() != 0)
        QSKIP("giving a directory to another user needs the administrator");
    const int playtimes = 6;
    const QByteArray path = QFile::encodeName(nativePath(playtimes));
    QVERIFY(QDir().mkpath(nativePath(playtimes)));
    // playtimes gets mode 0755 and uid and gid 1000, so the administrator does not own it. The
    // pass must still grant it, continue to the full write count, and leave the owner at 1000.
    QVERIFY(::chmod(path.constData(), 0755) == 0 && ::chown(path.constData(), 1000, 1000) == 0);

    const Outcome outcome = runChild("pass");
    QVERIFY2(outcome.ran, outcome.standardError.constData());
    QCOMPARE(outcome.result, QStringLiteral("true"));
    QCOMPARE(outcome.messages, QStringList { debugLine });
    QCOMPARE(outcome.writes, directoryCount);
    for (int i = playtimes; i < directoryCount; ++i) {
        const QStringList acl = TestSupport::aclLines(nativePath(i));
        QVERIFY2(acl.contains("group:users:rwx") && acl.contains("default:group:users:rwx"),
                 qPrintable(nativePath(i) + ": " + acl.join(", ")));
    }
    struct stat info = {};
    QVERIFY(::stat(path.constData(), &info) == 0);
    QCOMPARE(info.st_uid, uid_t(1000));
}

void TestMiscCommonDirectories::blocked_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("cache") << 1;
    QTest::newRow("log directory") << 9;
    QTest::newRow("tmp") << 12;
    QTest::newRow("screen controller presets") << 15;
    QTest::newRow("addon configs") << 20;
}

void TestMiscCommonDirectories::blocked()
{
    QFETCH(int, index);
    // cleanPath drops the trailing slash, so the file takes the directory's exact name and its
    // parent is the directory mkpath creates.
    const QString blocker = QDir::cleanPath(nativePath(index));
    QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const Outcome outcome = runChild("pass");
    QVERIFY2(outcome.ran, outcome.standardError.constData());
    QCOMPARE(outcome.result, QStringLiteral("false"));
    QCOMPARE(outcome.messages,
             QStringList({ debugLine,
                           QStringLiteral("critical misccommon: Cannot create directory '%1'. There is a "
                                          "file with this name.")
                               .arg(layoutPath(index)) }));
    // Writes equal the index because each earlier directory got its one write and the pass stopped
    // at the blocker.
    QCOMPARE(outcome.writes, index);
    QVERIFY(QFileInfo(blocker).isFile());
    for (int i = 0; i < index; ++i)
        QVERIFY2(QFileInfo(nativePath(i)).isDir(), qPrintable(nativePath(i)));
    // Later directories must not exist, except one whose path begins the blocker's parent path,
    // since mkpath above created those parents itself.
    for (int i = index + 1; i < directoryCount; ++i) {
        if (!QFileInfo(blocker).path().startsWith(QDir::cleanPath(nativePath(i))))
            QVERIFY2(!QFileInfo::exists(nativePath(i)), qPrintable(nativePath(i)));
    }
}

void TestMiscCommonDirectories::dataRootCannotBeCreated()
{
    const QString file = m_session->dataRoot() + "/file";
    QFile blocker(file);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // VX_DATA_ROOT points below a plain file, so even the root cannot be created. The message here
    // quotes the path with spaces and appends the system error text, unlike the file-exists
    // message.
    const QString dataRoot = file + "/data";

    const Outcome outcome = runChild("pass", { { "VX_DATA_ROOT", dataRoot } });
    QVERIFY2(outcome.ran, outcome.standardError.constData());
    QCOMPARE(outcome.result, QStringLiteral("false"));
    QCOMPARE(outcome.messages,
             QStringList(
                 { debugLine,
                   "critical misccommon: Cannot create directory ' " + dataRoot + " ':  Not a directory" }));
    // The pass stops before any write and creates nothing under the install root either.
    QCOMPARE(outcome.writes, 0);
    QCOMPARE(QDir(m_session->installRoot()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestMiscCommonDirectories::plantedLink_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("sharedDataRoot");
    QTest::newRow("tmp") << 12 << false;
    QTest::newRow("zel") << 5 << false;
    // This row replaces the data root itself, placed in a sticky world-writable folder, rather
    // than a directory inside an existing tree.
    QTest::newRow("data root in a world-writable directory") << 0 << true;
}

// A member of users replaces a data directory by a link to an administrator-only directory:
// the pass stops there as at a file, and nothing behind the link is touched.
void TestMiscCommonDirectories::plantedLink()
{
    QFETCH(int, index);
    QFETCH(bool, sharedDataRoot);
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    const QString sessionRoot = QFileInfo(m_session->dataRoot()).path();
    // The session folder is opened for others to read and enter, so the hostile member can reach
    // the path it replaces.
    QVERIFY(QFile::setPermissions(sessionRoot,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    QMap<QString, QString> variables;
    QString dataRoot = m_session->dataRoot();
    if (sharedDataRoot) {
        const QString shared = sessionRoot + "/shared";
        QVERIFY(QDir().mkdir(shared));
        // 01777 is world-writable with the sticky bit, the mode of a shared temporary folder.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        dataRoot = shared + "/data";
        variables.insert("VX_DATA_ROOT", dataRoot);
    } else {
        // For the rows inside the tree, a first pass builds it, so the link replaces a real
        // directory the pass has already granted.
        const Outcome first = runChild("pass");
        QVERIFY2(first.ran && first.result == "true", first.standardError.constData());
    }
    QTemporaryDir outsideRoot;
    TestSupport::OutsideTarget outside(outsideRoot.filePath("secret"), TestSupport::OutsideTarget::Directory);
    QVERIFY(outside.isValid());
    const QString planted = sharedDataRoot ? dataRoot : QDir::cleanPath(nativePath(index));
    // Running as a member of users, the hostile member removes the path and leaves a symbolic link
    // to the outside directory in its place.
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("rm -rf '%1' && ln -s '%2' '%1'").arg(planted, outside.path())));

    const Outcome outcome = runChild("pass", variables);
    QVERIFY2(outcome.ran, outcome.standardError.constData());
    QCOMPARE(outcome.result, QStringLiteral("false"));
    const QString layout = sharedDataRoot ? dataRoot : layoutPath(index);
    QCOMPARE(outcome.messages,
             QStringList({ debugLine,
                           QStringLiteral("critical misccommon: Cannot create directory '%1'. There is a "
                                          "file with this name.")
                               .arg(layout) }));
    // The outside directory must show no change, and the link must still be a link rather than a
    // directory made in its place.
    QCOMPARE(outside.changes(), QString());
    QVERIFY(QFileInfo(planted).isSymLink());
}

void TestMiscCommonDirectories::ensure_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("usersEntry");

    // A directory is granted only when writability is asked. It then costs one write and gains the
    // users entry whether it existed or not; otherwise it is only created when missing, with no
    // write.
    QTest::newRow("existing, writability not asked") << true << false << 0 << false;
    QTest::newRow("missing, writability not asked") << false << false << 0 << false;
    QTest::newRow("missing, writable") << false << true << 1 << true;
    QTest::newRow("existing, writable") << true << true << 1 << true;
}

void TestMiscCommonDirectories::ensure()
{
    QFETCH(bool, exists);
    QFETCH(bool, writable);
    QFETCH(int, writes);
    QFETCH(bool, usersEntry);
    // The call gets the backslash form with a trailing separator, while the checks use the native
    // form. The missing rows show that both levels are created.
    const QString path = m_session->dataRoot() + "\\a\\b\\";
    const QString native = m_session->dataRoot() + "/a/b";
    if (exists)
        QVERIFY(QDir().mkpath(native));

    const Outcome outcome
        = runChild("ensure", { { "VX_TEST_PATH", path }, { "VX_TEST_WRITABLE", writable ? "1" : "0" } });
    QVERIFY2(outcome.ran, outcome.standardError.constData());
    QCOMPARE(outcome.result, QStringLiteral("true"));
    // ensureDirectory logs nothing on success, not even the debug line a full pass starts with.
    QCOMPARE(outcome.messages, QStringList());
    QCOMPARE(outcome.writes, writes);
    QVERIFY(QFileInfo(native).isDir());
    QCOMPARE(TestSupport::aclLines(native).contains("group:users:rwx"), usersEntry);
}

void TestMiscCommonDirectories::unprivileged_data()
{
    QTest::addColumn<bool>("dataRootExists");
    QTest::addColumn<QString>("administrator");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("standardOutput");

    // Without administrator rights the pass warns and leaves the work to an elevated tool. With
    // them it reports a critical error carrying the system error text.
    const QString cannotCreate
        = QStringLiteral("warning misccommon: Cannot create directory ' %1 '. Exiting and "
                         "hoping for elevated tool to do that.");
    const QString cannotCreateAdmin = QStringLiteral("critical misccommon: Cannot create directory ' %1 ':  "
                                                     "Permission denied");
    const QString cannotMakeWritable
        = QStringLiteral("warning misccommon: Cannot make directory '%1' writable. "
                         "Exiting and hoping for elevated tool to do that.");
    const QString cannotMakeWritableAdmin
        = QStringLiteral("critical misccommon: Cannot make directory ' %1 ' "
                         "writable:  Permission denied");
    const QString debugOn = QStringLiteral("misccommon.debug=true");
    const QString warningsOff = QStringLiteral("misccommon.debug=true\nmisccommon.warning=false");

    QTest::newRow("cannot create") << false << QString() << debugOn << cannotCreate << false;
    QTest::newRow("cannot create, administrator") << false << "1" << debugOn << cannotCreateAdmin << false;
    // Only a non-administrator that cannot make an existing root writable also prints the warning
    // text on standard output. It does so even when the logging rules turn warnings off.
    QTest::newRow("cannot make writable") << true << QString() << debugOn << cannotMakeWritable << true;
    QTest::newRow("cannot make writable, warnings off")
        << true << QString() << warningsOff << QString() << true;
    QTest::newRow("cannot make writable, administrator")
        << true << "1" << debugOn << cannotMakeWritableAdmin << false;
}

// An unprivileged process below directories that root owns.
void TestMiscCommonDirectories::unprivileged()
{
    QFETCH(bool, dataRootExists);
    QFETCH(QString, administrator);
    QFETCH(QString, rules);
    QFETCH(QString, message);
    QFETCH(bool, standardOutput);
    if (geteuid() != 0)
        QSKIP("needs root to run a child as another user");
    // The session folder and data root become 0755, so the unprivileged child can enter them but
    // not write there.
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(QFileInfo(m_session->dataRoot()).path(), readable));
    QVERIFY(QFile::setPermissions(m_session->dataRoot(), readable));
    // When the root must not exist, the child is aimed at a sub folder it has no right to create.
    const QString dataRoot = dataRootExists ? m_session->dataRoot() : m_session->dataRoot() + "/sub";
    const QStringList aclBefore = TestSupport::aclLines(m_session->dataRoot());

    QMap<QString, QString> variables { { "VX_DATA_ROOT", dataRoot }, { "QT_LOGGING_RULES", rules } };
    // VX_TEST_ADMIN reaches the store in the child and sets whether it reports administrator
    // rights; rows without it leave the store's own default.
    if (!administrator.isEmpty())
        variables.insert("VX_TEST_ADMIN", administrator);
    const Outcome outcome = runChild("pass", variables, TestSupport::dropPrivileges());
    QVERIFY2(outcome.ran, outcome.standardError.constData());
    QCOMPARE(outcome.result, QStringLiteral("false"));
    QStringList messages { debugLine };
    if (!message.isEmpty())
        messages << message.arg(dataRoot);
    QCOMPARE(outcome.messages, messages);
    const QByteArray text = "Cannot make directory '" + dataRoot.toLocal8Bit()
        + "' writable. Exiting and hoping for elevated tool to do that.";
    QCOMPARE(outcome.standardOutput, standardOutput ? text : QByteArray());
    // Nothing may change: the data root keeps its ACL, and neither the sub folder nor the cache
    // directory appears.
    QCOMPARE(TestSupport::aclLines(m_session->dataRoot()), aclBefore);
    QVERIFY(!QFileInfo::exists(m_session->dataRoot() + "/sub"));
    QVERIFY(!QFileInfo::exists(m_session->dataRoot() + "/cache"));
}

namespace {

// Gives the word recordMessage prints for each type; "?" covers any value outside the enum.
const char *typeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

// Prints the line runChild looks for, for example message|debug misccommon: Checking and creating
// directories. Cutting the marker leaves debugLine exactly.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::fprintf(stderr, "message|%s %s: %s\n", typeName(type), context.category, qPrintable(message));
}

// Runs one call of the directory functions with a store that counts its writes; reports on
// standard error and leaves standard output to the functions.
int directoryChild(const QString &call)
{
    auto store = std::make_unique<TestSupport::RecordingAccessListStore>();
    if (qEnvironmentVariableIsSet("VX_TEST_ADMIN"))
        store->administrator = qEnvironmentVariable("VX_TEST_ADMIN") == QLatin1String("1");
    // The raw pointer is taken before ownership moves to Platform, so the write count can still be
    // read after the call.
    TestSupport::RecordingAccessListStore *recording = store.get();
    Platform::setAccessListStore(std::move(store));
    // The handler is installed before the call, so every message the call emits reaches standard
    // error with its marker.
    qInstallMessageHandler(recordMessage);
    const bool result = call == QLatin1String("pass")
        ? MiscCommon::checkAndCreateDirectories(QStringLiteral("vxDeskhand"))
        : MiscCommon::ensureDirectory(qEnvironmentVariable("VX_TEST_PATH"),
                                      qEnvironmentVariable("VX_TEST_WRITABLE") == QLatin1String("1"));
    // The result travels in this line; the return value below is 0 either way, which is why
    // Outcome.ran says nothing about success.
    std::fprintf(stderr, "result|%s\nwrites|%d\n", result ? "true" : "false", recording->writes);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same binary is both test runner and child: a non-empty child case skips QTest and makes
    // one call.
    if (!TestSupport::childCase().isEmpty())
        return directoryChild(TestSupport::childCase());
    TestMiscCommonDirectories test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_misccommon_directories.moc"
