#include "framework/platform/lasterror.h"
#include "framework/platform/privatedirectory.h"
#include "tests/support/hostilemember.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What another user puts under the name of the next directory made, between its making and its
// opening: the directory made is moved aside and this one takes its name.
struct Plant
{
    mode_t mode = 0700;
    uid_t owner = 0;
    bool withEntry = false;
};

Plant s_plant;
// How many of the next directories made get the plant.
int s_plantsLeft = 0;
// The last one planted.
struct stat s_planted = {};

void plantUnder(int parent, const char *name, const Plant &plant)
{
    const std::string aside = std::string(name) + ".made";
    const std::string entry = std::string(name) + "/entry";
    if (::renameat(parent, name, parent, aside.c_str()) != 0
        || ::syscall(SYS_mkdirat, parent, name, mode_t(0700)) != 0
        || ::fchmodat(parent, name, plant.mode, 0) != 0
        || ::fchownat(parent, name, plant.owner, gid_t(-1), AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (plant.withEntry)
        ::close(::openat(parent, entry.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ::fstatat(parent, name, &s_planted, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// The window between mkdirat and the opening that follows cannot be hit at will from another
// process: this definition takes the C library's place in the test program and plants in it.
extern "C" int mkdirat(int parent, const char *name, mode_t mode)
{
    const int made = int(::syscall(SYS_mkdirat, parent, name, mode));
    if (made == 0 && s_plantsLeft > 0) {
        --s_plantsLeft;
        plantUnder(parent, name, s_plant);
    }
    return made;
}

namespace {

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

// The private directory on a real temporary directory that, as in the data tree, other users may
// write: what they do to its name reaches neither its files nor anything the name is pointed at.
class TestPrivateDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void madePrivate();
    void filesThroughPath();
    void removedWithEverything();
    void distinctModificationTimes();
    void nameSwappedForLink();
    void directoryPlantedAfterMaking_data();
    void directoryPlantedAfterMaking();
    void plantedAtEveryAttempt_data();
    void plantedAtEveryAttempt();

private:
    QString m_base;
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void TestPrivateDirectory::initTestCase() { m_base = QDir::tempPath(); }

// Each case makes its directories in a temporary directory of its own.
void TestPrivateDirectory::init()
{
    m_tmp = std::make_unique<QTemporaryDir>(m_base + "/tst_privatedirectory-XXXXXX");
    QVERIFY(m_tmp->isValid());
    qputenv("TMPDIR", encoded(m_tmp->path()));
}

void TestPrivateDirectory::madePrivate()
{
    Platform::PrivateDirectory directory;
    QVERIFY(directory.isValid());
    const QStringList made = entries(m_tmp->path());
    QCOMPARE(made.size(), 1);
    struct stat info = {};
    QCOMPARE(::stat(directory.path().c_str(), &info), 0);
    struct stat underName = {};
    QCOMPARE(::lstat(encoded(m_tmp->filePath(made.at(0))).constData(), &underName), 0);
    QCOMPARE(info.st_ino, underName.st_ino);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    QCOMPARE(info.st_uid, ::geteuid());
}

// Files written by name below path() and through the object are the same files.
void TestPrivateDirectory::filesThroughPath()
{
    Platform::PrivateDirectory directory;
    QCOMPARE(directory.makeDirectory("user"), Platform::ErrorSuccess);
    QCOMPARE(directory.makeDirectory("user"), Platform::ErrorSuccess);
    QCOMPARE(directory.writeFile("user/box.ini", "[Language]\nlang=de_DE\n"), Platform::ErrorSuccess);
    QFile byName(QString::fromStdString(directory.path()) + "/user/box.ini");
    QVERIFY(byName.open(QIODevice::ReadOnly));
    QCOMPARE(byName.readAll(), QByteArray("[Language]\nlang=de_DE\n"));
    byName.close();
    QVERIFY(byName.open(QIODevice::WriteOnly | QIODevice::Truncate));
    byName.write("rewritten");
    byName.close();
    std::string content;
    QCOMPARE(directory.readFile("user/box.ini", content), Platform::ErrorSuccess);
    QCOMPARE(content, std::string("rewritten"));
    QCOMPARE(directory.removeFile("user/box.ini"), Platform::ErrorSuccess);
    QCOMPARE(directory.readFile("user/box.ini", content), Platform::ErrorFileNotFound);
    QCOMPARE(directory.removeFile("user/box.ini"), Platform::ErrorSuccess);
}

void TestPrivateDirectory::removedWithEverything()
{
    {
        Platform::PrivateDirectory directory;
        QCOMPARE(directory.makeDirectory("system"), Platform::ErrorSuccess);
        QCOMPARE(directory.writeFile("system/os.ini", "x"), Platform::ErrorSuccess);
        QCOMPARE(directory.writeFile("copy-1.ini", "y"), Platform::ErrorSuccess);
    }
    QCOMPARE(entries(m_tmp->path()), QStringList());
}

// A reader that compares size and modification time, as QSettings does, sees every write.
void TestPrivateDirectory::distinctModificationTimes()
{
    Platform::PrivateDirectory directory;
    const QString path = QString::fromStdString(directory.path()) + "/copy.ini";
    QCOMPARE(directory.writeFile("copy.ini", "lang=de_DE"), Platform::ErrorSuccess);
    const QDateTime first = QFileInfo(path).lastModified();
    QCOMPARE(directory.writeFile("copy.ini", "lang=fr_FR"), Platform::ErrorSuccess);
    QVERIFY(QFileInfo(path).lastModified() != first);
}

// The member of users renames the directory away and leaves a link to an administrator's
// directory in its place: files still go to the directory made, nothing behind the link changes,
// and the directory moved away is left empty.
void TestPrivateDirectory::nameSwappedForLink()
{
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    QVERIFY(TestSupport::openToUsers(m_tmp->path()));
    QTemporaryDir outsideRoot(m_base + "/tst_privatedirectory-XXXXXX");
    TestSupport::OutsideTarget outside(outsideRoot.filePath("target"), TestSupport::OutsideTarget::Directory);
    QVERIFY(outside.isValid());
    QString moved;
    {
        Platform::PrivateDirectory directory;
        QVERIFY(directory.isValid());
        const QString name = m_tmp->filePath(entries(m_tmp->path()).at(0));
        moved = name + ".away";
        QVERIFY(TestSupport::runAsHostileMember(
            QStringLiteral("mv '%1' '%2' && ln -s '%3' '%1'").arg(name, moved, outside.path())));
        QCOMPARE(directory.writeFile("inside", "the tool's copy"), Platform::ErrorSuccess);
        QFile byName(QString::fromStdString(directory.path()) + "/copy.ini");
        QVERIFY(byName.open(QIODevice::WriteOnly));
        QCOMPARE(entries(moved), QStringList({ "copy.ini", "inside" }));
    }
    QCOMPARE(outside.changes(), QString());
    QCOMPARE(entries(moved), QStringList());
    QVERIFY(QFileInfo(moved).isDir());
}

void TestPrivateDirectory::directoryPlantedAfterMaking_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("taken");
    QTest::newRow("empty, 0700, the tool's user") << 0700 << false << false << true;
    QTest::newRow("mode 0777") << 0777 << false << false << false;
    QTest::newRow("mode 0701") << 0701 << false << false << false;
    QTest::newRow("mode 0500") << 0500 << false << false << false;
    QTest::newRow("not empty") << 0700 << false << true << false;
    QTest::newRow("another user's") << 0700 << true << false << false;
}

// Only what this process made and nobody else can enter is taken; a directory another user put
// under the name stays as it is, and the next attempt makes another one.
void TestPrivateDirectory::directoryPlantedAfterMaking()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, withEntry);
    QFETCH(bool, taken);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving a directory to another user needs the administrator");
    s_plant = Plant { mode_t(mode), otherOwner ? uid_t(65534) : ::geteuid(), withEntry };
    s_plantsLeft = 1;
    s_planted = {};
    QString planted;
    {
        Platform::PrivateDirectory directory;
        QCOMPARE(s_plantsLeft, 0);
        QVERIFY(s_planted.st_ino != 0);
        QVERIFY(directory.isValid());
        struct stat info = {};
        QCOMPARE(::stat(directory.path().c_str(), &info), 0);
        QCOMPARE(info.st_ino == s_planted.st_ino, taken);
        QCOMPARE(directory.writeFile("copy.ini", "x"), Platform::ErrorSuccess);
        for (const QString &name : entries(m_tmp->path())) {
            struct stat named = {};
            if (::lstat(encoded(m_tmp->filePath(name)).constData(), &named) == 0
                && named.st_ino == s_planted.st_ino)
                planted = m_tmp->filePath(name);
        }
    }
    if (taken)
        return;
    QVERIFY(!planted.isEmpty());
    QCOMPARE(entries(planted), withEntry ? QStringList { "entry" } : QStringList());
    struct stat after = {};
    QCOMPARE(::lstat(encoded(planted).constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(after.st_uid, s_planted.st_uid);
}

void TestPrivateDirectory::plantedAtEveryAttempt_data()
{
    QTest::addColumn<int>("plants");
    QTest::addColumn<bool>("valid");
    QTest::newRow("15 attempts planted") << 15 << true;
    QTest::newRow("16 attempts planted") << 16 << false;
}

// A bounded number of attempts: whoever plants at each of them gets no directory taken, and no
// endless loop either.
void TestPrivateDirectory::plantedAtEveryAttempt()
{
    QFETCH(int, plants);
    QFETCH(bool, valid);
    s_plant = Plant { 0777, ::geteuid(), false };
    s_plantsLeft = plants;
    const Platform::PrivateDirectory directory;
    s_plantsLeft = 0;
    QCOMPARE(directory.isValid(), valid);
    QCOMPARE(entries(m_tmp->path()).size(), plants * 2 + (valid ? 1 : 0));
}

QTEST_GUILESS_MAIN(TestPrivateDirectory)
#include "tst_privatedirectory.moc"
