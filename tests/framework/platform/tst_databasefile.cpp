/*
 * Checks the Platform calls that SQLite's names go through, statDatabaseName first, against a
 * temporary tree holding one root directory, a file beside it and links inside and outside it.
 * init builds the tree afresh for each test and sets testRoots, which the resolver reads through
 * the source registered once in initTestCase. Each row runs one call on a full path and compares
 * its result and errno with the row. A reached object is identified by the inode lstat finds under
 * the expected name. cleanup turns the forced walk off and empties the roots, so no row's settings
 * reach the next.
 */
#include "framework/platform/databasefile.h"
#include "framework/platform/resolver.h"
#include "framework/platform/resolver_linux_p.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The roots the resolver is given: init sets it to the current tree's root alone and cleanup
// empties it.
std::vector<std::string> testRoots;

// Passed to setResolverRootSource as a function, so the roots can change per test while the source
// stays registered.
std::vector<std::string> currentTestRoots() { return testRoots; }

// QFile's local encoding, so the bytes handed to Platform and POSIX calls name the same files Qt
// made.
QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // False when the open fails or fewer bytes than content holds are written; the QFile closes
    // the file as it goes out of scope.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool makeLink(const QString &target, const QString &link)
{
    // The target is stored as given, so a relative target such as "dir" resolves against the
    // link's own directory.
    return ::symlink(encoded(target).constData(), encoded(link).constData()) == 0;
}

// The inode under the name itself, as lstat(2) finds it, or 0.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::lstat(encoded(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// SQLite's name calls, the stat of its hot-journal probe first, on real directories and links:
// below a root they reach the object from the root's descriptor and follow no link.
class TestDatabaseFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void statName_data();
    void statName();
    void statAfterRootMadeAgain();
    void nameCalls_data();
    void nameCalls();

private:
    // Every row's name is relative to the temporary directory, which itself lies under no root.
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    // Remade in each init so every row starts from an untouched tree; reset in cleanup removes it
    // from disk.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDatabaseFile::initTestCase() { Platform::setResolverRootSource(&currentTestRoots); }

void TestDatabaseFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // mkpath makes root and root/dir in one step.
    QVERIFY(QDir().mkpath(path("root/dir")));
    QVERIFY(writeFile(path("root/zel.db-journal"), "journal"));
    QVERIFY(writeFile(path("root/dir/file"), "file"));
    QVERIFY(writeFile(path("outside"), "outside"));
    // An absolute link inside the root to the file beside it, for rows whose last part is a link.
    QVERIFY(makeLink(path("outside"), path("root/link")));
    // A relative link to the sibling directory, so root/linkToDir/file names a real file reached
    // only by following a middle part.
    QVERIFY(makeLink(QStringLiteral("dir"), path("root/linkToDir")));
    // A link outside every root; the elsewhere row expects it to be refused as well.
    QVERIFY(makeLink(path("outside"), path("elsewhere")));
    // Only root is a root; outside and elsewhere lie beside it in the temporary directory.
    testRoots = { encoded(path("root")).toStdString() };
}

void TestDatabaseFile::cleanup()
{
    // statName forces the walk per row, so it is turned off before the next test runs with the
    // default route.
    Platform::setComponentWalkForced(false);
    testRoots.clear();
    m_dir.reset();
}

void TestDatabaseFile::statName_data()
{
    QTest::addColumn<bool>("walk");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("object");

    struct Row
    {
        const char *tag;
        const char *name;
        int error;
        const char *object;
    };
    // error is the errno expected, 0 for success; object is the name whose inode the call must
    // report, empty when it fails.
    const Row rows[] = {
        { "a file directly in the root", "root/zel.db-journal", 0, "root/zel.db-journal" },
        { "a file deeper down", "root/dir/file", 0, "root/dir/file" },
        { "the root itself", "root", 0, "root" },
        { "a link directly in the root", "root/link", ELOOP, "" },
        { "a link as a middle part", "root/linkToDir/file", ELOOP, "" },
        { "dot-dot out of the root", "root/..", EXDEV, "" },
        { "nothing there", "root/zel.db-wal", ENOENT, "" },
        { "a link outside every root", "elsewhere", ELOOP, "" },
        { "a file outside every root", "outside", 0, "outside" },
        // Names as SQLite may join them: doubled and trailing slashes are no parts of their own.
        { "a doubled slash", "root//zel.db-journal", 0, "root/zel.db-journal" },
        { "a link after a doubled slash", "root//link", ELOOP, "" },
        { "the root with a trailing slash", "root/", 0, "root" },
    };
    // Every row runs once on each route, so both routes must give the same errno and object: 12
    // rows make 24 data rows.
    for (const bool walk : { false, true }) {
        for (const Row &row : rows) {
            QTest::addRow("%s, %s", walk ? "component walk" : "openat2", row.tag)
                << walk << QString::fromLatin1(row.name) << row.error << QString::fromLatin1(row.object);
        }
    }
}

void TestDatabaseFile::statName()
{
    QFETCH(bool, walk);
    QFETCH(QString, name);
    QFETCH(int, error);
    QFETCH(QString, object);
    Platform::setComponentWalkForced(walk);

    struct stat info = {};
    // Cleared so that the errno read after a failure can only be the call's own.
    errno = 0;
    const int result = Platform::statDatabaseName(encoded(path(name)).constData(), &info);
    // errno is read only for a nonzero result, so a row expecting ELOOP matches only a failing
    // call that set it.
    QCOMPARE(result == 0 ? 0 : errno, error);
    // The inode shows which object was reached: root//zel.db-journal must report that of
    // root/zel.db-journal, and root/ that of root.
    if (!error)
        QCOMPARE(info.st_ino, inodeOf(path(object)));
}

// The probe of a root that was removed and made again finds the new directory's file.
void TestDatabaseFile::statAfterRootMadeAgain()
{
    struct stat info = {};
    // A first call on the old root, before it is removed and made again.
    QCOMPARE(Platform::statDatabaseName(encoded(path("root/zel.db-journal")).constData(), &info), 0);
    QVERIFY(QDir(path("root")).removeRecursively());
    QVERIFY(QDir().mkpath(path("root")));
    QVERIFY(writeFile(path("root/zel.db-journal"), "new journal"));

    QCOMPARE(Platform::statDatabaseName(encoded(path("root/zel.db-journal")).constData(), &info), 0);
    QCOMPARE(info.st_ino, inodeOf(path("root/zel.db-journal")));
    // "new journal" is 11 bytes and the old "journal" 7, so the size shows the new file's content
    // was reached.
    QCOMPARE(qint64(info.st_size), qint64(11));
}

void TestDatabaseFile::nameCalls_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    // What stands afterwards under name, with a linked directory read as the real one: "file",
    // "directory", "link" or "" for nothing.
    QTest::addColumn<QString>("after");
    QTest::newRow("access of a file") << "access"
                                      << "root/dir/file" << 0 << "file";
    QTest::newRow("access of a link") << "access"
                                      << "root/link" << ELOOP << "link";
    QTest::newRow("unlink of a file") << "unlink"
                                      << "root/dir/file" << 0 << "";
    // The link itself goes; the check on outside at the end of nameCalls shows its target stays.
    QTest::newRow("unlink of a link, not its target") << "unlink"
                                                      << "root/link" << 0 << "";
    QTest::newRow("unlink through a linked directory") << "unlink"
                                                       << "root/linkToDir/file" << ELOOP << "file";
    QTest::newRow("mkdir") << "mkdir"
                           << "root/dir/new" << 0 << "directory";
    QTest::newRow("mkdir through a linked directory") << "mkdir"
                                                      << "root/linkToDir/new" << ELOOP << "";
    QTest::newRow("rmdir") << "rmdir"
                           << "root/dir/empty" << 0 << "";
    QTest::newRow("rmdir through a linked directory") << "rmdir"
                                                      << "root/linkToDir/empty" << ELOOP << "directory";
    // The call on a link succeeds and reports a regular file, which nameCalls checks with S_ISREG.
    QTest::newRow("lstat of a link, read as a file") << "lstat"
                                                     << "root/link" << 0 << "link";
    QTest::newRow("lstat through a linked directory") << "lstat"
                                                      << "root/linkToDir/file" << ELOOP << "file";
    QTest::newRow("readlink of a link in the root") << "readlink"
                                                    << "root/link" << 0 << "link";
    // root/linkToDir/link is root/dir/link, made in nameCalls, reached through the linked
    // directory.
    QTest::newRow("readlink through a linked directory") << "readlink"
                                                         << "root/linkToDir/link" << ELOOP << "link";
}

// SQLite's other calls on its names: each acts on the entry of the directory the resolver reached,
// and a link on the way fails it as it fails an open.
void TestDatabaseFile::nameCalls()
{
    QFETCH(QString, call);
    QFETCH(QString, name);
    QFETCH(int, error);
    QFETCH(QString, after);
    // Added per row on top of init's tree: the empty directory for rmdir and a link inside dir for
    // readlink.
    QVERIFY(QDir().mkpath(path("root/dir/empty")));
    QVERIFY(makeLink(path("outside"), path("root/dir/link")));
    const QByteArray native = encoded(path(name));
    errno = 0;
    // long, so it also holds readDatabaseLink's byte count.
    long result = -1;
    char buffer[256];
    if (call == QLatin1String("access"))
        result = Platform::accessDatabaseName(native.constData(), R_OK);
    else if (call == QLatin1String("lstat")) {
        struct stat info = {};
        result = Platform::lstatDatabaseName(native.constData(), &info);
        QVERIFY(result != 0 || S_ISREG(info.st_mode));
    } else if (call == QLatin1String("unlink"))
        result = Platform::unlinkDatabaseName(native.constData());
    else if (call == QLatin1String("mkdir"))
        result = Platform::makeDatabaseDirectory(native.constData(), 0755);
    else if (call == QLatin1String("rmdir"))
        result = Platform::removeDatabaseDirectory(native.constData());
    else
        result = Platform::readDatabaseLink(native.constData(), buffer, sizeof(buffer));
    // A negative result counts as failure; only then is errno compared.
    QCOMPARE(result < 0 ? errno : 0, error);
    if (call == QLatin1String("readlink") && !error)
        QCOMPARE(QByteArray(buffer, int(result)), encoded(path("outside")));
    // The kind is looked up under the real directory's name, so the refused unlink of
    // root/linkToDir/file must leave root/dir/file a file.
    const QFileInfo entry(path(QString(name).replace(QStringLiteral("linkToDir"), QStringLiteral("dir"))));
    const QString kind = entry.isSymLink() ? QStringLiteral("link")
        : entry.isDir()                    ? QStringLiteral("directory")
        : entry.exists()                   ? QStringLiteral("file")
                                           : QString();
    QCOMPARE(kind, after);
    // No call in any row may remove the file beside the root.
    QVERIFY(QFile::exists(path("outside")));
}

QTEST_GUILESS_MAIN(TestDatabaseFile)
#include "tst_databasefile.moc"
