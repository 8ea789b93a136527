/*
 * Exercises WinSys::grantUsersFullAccess and WinSys::usersHaveFullAccess on real files and
 * directories under a temporary root. Each case compares the ACL text that TestSupport::aclLines
 * reads back from disk with an expected list. makeObject creates each numbered object with fixed
 * mode bits and optional setfacl arguments, and the data-driven slots feed it. Platform::lastError
 * is read after each grant to tell success from a failure such as a missing path. One case reruns
 * this executable as a child so that a process-wide access list store with failing reads can be
 * installed without affecting the other tests, and main picks that child case before QTest runs.
 */
#include "framework/core/winsys.h"

#include "framework/platform/lasterror.h"
#include "tests/support/acltools.h"
#include "tests/support/childcase.h"
#include "tests/support/recordingstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Granting and testing Users' full access on real files and directories.
class TestWinSysAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grant_data();
    void grant();
    void defaultsFollowUmask_data();
    void defaultsFollowUmask();
    void usersCanWrite_data();
    void usersCanWrite();
    void fullAccess_data();
    void fullAccess();
    void missingPath();
    void unreadableListIsNotReplaced();

private:
    QString makeObject(bool directory, const QStringList &setfacl);

    // Removed with its contents when the test object is destroyed at the end of main.
    QTemporaryDir m_root;
    int m_count = 0;
};

// Returns an empty string on any failure so callers can QVERIFY on it. Names come from the
// ever-growing m_count, so each call gets a fresh path: the first is "1", the next "2", and rows
// never share an object. Directories start as rwx for the owner and r-x for the group, files as
// rw- and r--, and others get nothing in both cases.
QString TestWinSysAccess::makeObject(bool directory, const QStringList &setfacl)
{
    const QString path = m_root.filePath(QString::number(++m_count));
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    if (directory) {
        if (!QDir().mkdir(path)
            || !QFile::setPermissions(path, owner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup))
            return QString();
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(owner | QFile::ReadGroup))
            return QString();
    }
    // The ACL goes on after the mode bits, because a later chmod would rewrite the group or mask
    // entry that setfacl set.
    if (!setfacl.isEmpty() && !TestSupport::setAcl(path, setfacl))
        return QString();
    return path;
}

void TestWinSysAccess::grant_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QStringList>("setfacl");
    QTest::addColumn<QStringList>("acl");

    // Default entries the directory rows expect after the grant, with group:users:rwx and an rwx
    // mask among them.
    const QStringList inheritable { "default:user::rwx", "default:group::r-x", "default:group:users:rwx",
                                    "default:mask::rwx", "default:other::---" };
    // A bare directory gains group:users:rwx and an rwx mask on its access list, plus the full set
    // of default entries.
    QTest::newRow("no users entry") << true << QStringList()
                                    << (QStringList { "user::rwx", "group::r-x", "group:users:rwx",
                                                      "mask::rwx", "other::---" }
                                        + inheritable);
    // Users go from r-x to rwx, while the named user 1234 keeps its r-x unchanged.
    QTest::newRow("users read and execute, other principals kept")
        << true << QStringList { "-m", "g:users:r-x,u:1234:r-x" }
        << (QStringList { "user::rwx", "user:1234:r-x", "group::r-x", "group:users:rwx", "mask::rwx",
                          "other::---" }
            + inheritable);
    // An existing default users entry of r-- is raised to rwx, the default entry for group 4321
    // keeps r-x, and the access entry for users is raised as well.
    QTest::newRow("inheritable users entry replaced")
        << true << QStringList { "-m", "g:users:rwx", "-d", "-m", "g:users:r--,g:4321:r-x" }
        << QStringList { "user::rwx",
                         "group::r-x",
                         "group:users:rwx",
                         "mask::rwx",
                         "other::---",
                         "default:user::rwx",
                         "default:group::r-x",
                         "default:group:users:rwx",
                         "default:group:4321:r-x",
                         "default:mask::rwx",
                         "default:other::---" };
    // A plain file cannot carry default entries, so only the access list gains users and the mask,
    // and its own bits stay rw- and r--.
    QTest::newRow("log file") << false << QStringList()
                              << QStringList { "user::rw-", "group::r--", "group:users:rwx", "mask::rwx",
                                               "other::---" };
}

void TestWinSysAccess::grant()
{
    QFETCH(bool, directory);
    QFETCH(QStringList, setfacl);
    QFETCH(QStringList, acl);
    const QString path = makeObject(directory, setfacl);
    QVERIFY(!path.isEmpty());

    // Setting a nonzero value first shows that the grant itself sets the last error to success,
    // rather than leaving an older value in place.
    Platform::setLastError(99);
    WinSys::grantUsersFullAccess(path);
    QCOMPARE(Platform::lastError(), Platform::ErrorSuccess);
    QCOMPARE(TestSupport::aclLines(path), acl);
    QVERIFY(WinSys::usersHaveFullAccess(path));
}

void TestWinSysAccess::defaultsFollowUmask_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<QStringList>("defaults");
    // With umask 022 the default group and other entries get r-x, and with 077 they get nothing.
    // The default users entry and mask are rwx either way.
    QTest::newRow("umask 022") << 022
                               << QStringList { "default:user::rwx", "default:group::r-x",
                                                "default:group:users:rwx", "default:mask::rwx",
                                                "default:other::r-x" };
    QTest::newRow("umask 077") << 077
                               << QStringList { "default:user::rwx", "default:group::---",
                                                "default:group:users:rwx", "default:mask::rwx",
                                                "default:other::---" };
}

// The grant adds the users entry, nothing else: a directory open to others (other::rwx) must not
// pass that on to new files through the default entries it has to create, and every other
// principal keeps its bits.
void TestWinSysAccess::defaultsFollowUmask()
{
    QFETCH(int, umask);
    QFETCH(QStringList, defaults);
    // Group and other start at rwx, and two named principals (user 1234 with rw- and group 4321
    // with r-x) must still show unchanged in the expected access list.
    const QString path = makeObject(true, { "-m", "g::rwx,o::rwx,u:1234:rw-,g:4321:r-x" });
    QVERIFY(!path.isEmpty());
    const QStringList before = TestSupport::aclLines(path);

    // ::umask returns the old mask, which is put back right after the grant so that later rows and
    // tests create files under the mask they started with.
    const mode_t previous = ::umask(mode_t(umask));
    WinSys::grantUsersFullAccess(path);
    ::umask(previous);

    QCOMPARE(Platform::lastError(), Platform::ErrorSuccess);
    // The access entries are exactly what setfacl left, plus group:users:rwx and an rwx mask.
    const QStringList access { "user::rwx",      "user:1234:rw-", "group::rwx", "group:users:rwx",
                               "group:4321:r-x", "mask::rwx",     "other::rwx" };
    QCOMPARE(TestSupport::aclLines(path), access + defaults);
    // Confirms the directory really started open to others, so a default other entry short of rwx
    // can only come from the umask.
    QVERIFY(before.contains("other::rwx"));
}

void TestWinSysAccess::usersCanWrite_data()
{
    QTest::addColumn<bool>("granted");
    QTest::newRow("granted") << true;
    QTest::newRow("not granted") << false;
}

// A member of users, and nobody else, writes the directory and what the owner creates in it later.
void TestWinSysAccess::usersCanWrite()
{
    QFETCH(bool, granted);
    // setpriv can switch to another uid and gid only when run as root.
    if (geteuid() != 0)
        QSKIP("needs root to run a child as another user");
    QTemporaryDir root;
    // The temporary root lets others in and read, but not write, so the child can only write under
    // data through the entries on data itself.
    QVERIFY(QFile::setPermissions(root.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                      | QFile::ExeOther));
    const QString dir = root.filePath("data");
    QVERIFY(QDir().mkdir(dir));
    if (granted)
        WinSys::grantUsersFullAccess(dir);
    // sub and its file are made after the grant, so write access to them can only come from what
    // data's entries pass on to new objects.
    QVERIFY(QDir().mkpath(root.filePath("data/sub")));
    QFile file(root.filePath("data/sub/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The child exits 0 only if all three steps succeed: a new file in data, an append to the
    // owner's later file, and a new directory inside sub.
    const QString script
        = QStringLiteral("echo a > data/new && echo b >> data/sub/file && mkdir data/sub/deeper");
    const auto run = [&](const QString &groups) {
        QProcess process;
        process.setWorkingDirectory(root.path());
        // Runs the script as uid and gid 65534, with the supplementary group option passed in
        // groups.
        process.start("setpriv", { "--reuid=65534", "--regid=65534", groups, "sh", "-c", script });
        // A timeout, a crash or a nonzero exit all count as failing to write.
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    // With group 100 the child writes only when the grant was made. With no supplementary groups
    // it never writes, granted or not.
    QCOMPARE(run(QStringLiteral("--groups=100")), granted);
    QVERIFY(!run(QStringLiteral("--clear-groups")));
}

void TestWinSysAccess::fullAccess_data()
{
    QTest::addColumn<QStringList>("setfacl");
    QTest::addColumn<bool>("full");

    QTest::newRow("no users entry") << QStringList() << false;
    QTest::newRow("users read and execute") << QStringList { "-m", "g:users:r-x" } << false;
    // The mask caps the users entry, so rwx under an r-x mask is not full access.
    QTest::newRow("users all, limited by the mask") << QStringList { "-m", "g:users:rwx,m::r-x" } << false;
    QTest::newRow("users all") << QStringList { "-m", "g:users:rwx" } << true;
    // An rwx users entry among the default entries alone is enough for usersHaveFullAccess to
    // return true.
    QTest::newRow("users all for new entries only") << QStringList { "-d", "-m", "g:users:rwx" } << true;
    // Full rights for a group other than users do not count.
    QTest::newRow("another group all") << QStringList { "-m", "g:4321:rwx" } << false;
}

void TestWinSysAccess::fullAccess()
{
    QFETCH(QStringList, setfacl);
    QFETCH(bool, full);
    const QString path = makeObject(true, setfacl);
    QVERIFY(!path.isEmpty());
    QCOMPARE(WinSys::usersHaveFullAccess(path), full);
}

void TestWinSysAccess::missingPath()
{
    // Neither call creates the path. The check returns false, the grant reports ErrorFileNotFound
    // through lastError, and the path still does not exist afterwards.
    const QString path = m_root.filePath("missing");
    QVERIFY(!WinSys::usersHaveFullAccess(path));
    WinSys::grantUsersFullAccess(path);
    QCOMPARE(Platform::lastError(), Platform::ErrorFileNotFound);
    QVERIFY(!QFileInfo::exists(path));
}

void TestWinSysAccess::unreadableListIsNotReplaced()
{
    // The users entry is r-x, short of full, so a grant that went ahead would have to write the
    // list.
    const QString path = makeObject(true, { "-m", "g:users:r-x" });
    QVERIFY(!path.isEmpty());
    const QStringList before = TestSupport::aclLines(path);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child is a fresh process with its own arguments, so it receives the path through the
    // environment.
    env.insert("VX_TEST_PATH", path);

    const TestSession::Result child = TestSupport::runChildCase("unreadable", env);
    QVERIFY2(child.finished && child.exitCode == 0, child.standardError.constData());
    // The child must report zero writes to the store, last error 5 and no full access, and the ACL
    // read again from disk must equal the one from before.
    QCOMPARE(child.standardOutput, QByteArray("writes 0, last error 5, full access false"));
    QCOMPARE(TestSupport::aclLines(path), before);
}

// The store is process-wide: a double lives only in a child of its own.
static int unreadableChild()
{
    // Installs the recording store, with readError set, before any WinSys call. It then runs the
    // grant and the check on the given path and prints their results in the single line the parent
    // compares.
    auto store = std::make_unique<TestSupport::RecordingAccessListStore>();
    store->readError = Platform::ErrorAccessDenied;
    // The raw pointer stays valid after the move, because only the unique_ptr changes hands, not
    // the object it owns.
    TestSupport::RecordingAccessListStore *recording = store.get();
    Platform::setAccessListStore(std::move(store));
    const QString path = qEnvironmentVariable("VX_TEST_PATH");
    WinSys::grantUsersFullAccess(path);
    const unsigned error = Platform::lastError();
    const bool full = WinSys::usersHaveFullAccess(path);
    // No newline is printed, since the parent compares standard output byte for byte.
    std::printf("writes %d, last error %u, full access %s", recording->writes, error,
                full ? "true" : "false");
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The child case is checked before QTest runs, so a process started for it never executes the
    // test slots.
    if (TestSupport::childCase() == QLatin1String("unreadable"))
        return unreadableChild();
    TestWinSysAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winsys_access.moc"
