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

#include <sys/stat.h>
#include <unistd.h>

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

QTEST_GUILESS_MAIN(TestPrivateDirectory)
#include "tst_privatedirectory.moc"
