/*
 * Exercises the resolver on real trees, built fresh in a temporary directory for each test, with
 * the roots supplied by a source function that returns the global testRoots. Each test sets the
 * roots, with useRoot or directly, and may force the component walk. It then opens through
 * openBeneathRoots (by way of readBeneath) or one of the Platform openers, and compares the
 * content or errno that comes back. cleanup undoes the forced walk, empties the roots and deletes
 * the tree, so no test sees another's state. Cases that need files owned by other users or by the
 * administrator skip unless run as root.
 */
#include "framework/platform/fileobject.h"
#include "framework/platform/resolver.h"
#include "framework/platform/resolver_linux_p.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The roots handed to the resolver. Each source below returns a copy, so assigning a new list
// between opens is how a test names a root anew.
std::vector<std::string> testRoots;

std::vector<std::string> currentTestRoots() { return testRoots; }

// How often countedTestRoots was called. rootsAskedOnlyWhenGenerationMoves resets it and expects
// one call per generation.
std::atomic<int> rootsAsked { 0 };
// Returned by currentTestGeneration. A test raises it after changing testRoots, and the counted
// source is asked again after that.
std::atomic<std::uint64_t> testGeneration { 0 };

std::vector<std::string> countedTestRoots()
{
    ++rootsAsked;
    return testRoots;
}

std::uint64_t currentTestGeneration() { return testGeneration; }

// The local 8-bit file name encoding, the form the resolver and the POSIX calls below take.
QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// True only when the file opened and every byte was written; the QFile closes when it goes out of
// scope.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// lchown sets the owner and group of the link itself, not of its target, because the trust rules
// look at who owns the link. Owner 0 is the administrator.
bool makeLink(const QString &target, const QString &link, uid_t owner = 0)
{
    return ::symlink(encoded(target).constData(), encoded(link).constData()) == 0
        && ::lchown(encoded(link).constData(), owner, owner) == 0;
}

// mkpath makes any missing parents, but only the last part gets mode and owner. Parents made on
// the way keep the default mode and the caller's owner.
bool makeDirectory(const QString &path, mode_t mode, uid_t owner = 0)
{
    return QDir().mkpath(path) && ::chmod(encoded(path).constData(), mode) == 0
        && ::chown(encoded(path).constData(), owner, owner) == 0;
}

// The content read through a descriptor, or the errno of the open.
QByteArray readBeneath(const QString &path, int &error)
{
    errno = 0;
    // Without O_CREAT the mode argument 0 is not used.
    const int fd = Platform::openBeneathRoots(encoded(path).constData(), O_RDONLY | O_CLOEXEC, 0);
    // Taken at once, before read or close can change errno.
    error = fd < 0 ? errno : 0;
    QByteArray content;
    char buffer[256];
    ssize_t length = 0;
    // Reads in 256-byte chunks until end of file. A failing read just ends the loop, leaving error
    // at 0 and the content gathered so far.
    while (fd >= 0 && (length = ::read(fd, buffer, sizeof(buffer))) > 0)
        content.append(buffer, int(length));
    if (fd >= 0)
        ::close(fd);
    return content;
}

// The content of the file behind a root reached through a link, in the root-trust tests.
const QByteArray otherDisk = "on the other disk\n";

// What reading path gives: the content, or the errno of the open.
QByteArray readResult(const QString &path)
{
    int error = -1;
    const QByteArray content = readBeneath(path, error);
    // One value for both outcomes, so a single QCOMPARE shows either what was read or which errno
    // the open gave.
    return error ? QByteArray("errno ") + QByteArray::number(error) : content;
}

// The expected readResult: the file's content when the link to the root is followed, otherwise the
// refusal as ELOOP.
QByteArray followedOrRefused(bool followed)
{
    return followed ? otherDisk : QByteArray("errno ") + QByteArray::number(ELOOP);
}

} // namespace

// The resolver on real directories, links and descriptors: names below a root never pass a
// link, and a root is reached through a link only where nobody else could have made it.
class TestResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void beneath_data();
    void beneath();
    void outsideRootsAsGiven_data();
    void outsideRootsAsGiven();
    void rootTrust_data();
    void rootTrust();
    void linkChainToRoot_data();
    void linkChainToRoot();
    void entryInStickyDirectory_data();
    void entryInStickyDirectory();
    void relativeRoot_data();
    void relativeRoot();
    void innerRootThroughAdministratorsLink();
    void rootResolvedOnce();
    void rootRemovedAndMadeAgain();
    void rootsAskedOnlyWhenGenerationMoves();
    void concurrentOpens();
    void createDirectory_data();
    void createDirectory();
    void plantedFifo_data();
    void plantedFifo();
    void heldLease();
    void foreignObject_data();
    void foreignObject();

private:
    // An absolute name below this test's temporary directory; usable only between init and
    // cleanup.
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }
    // Makes that directory the only root, replacing whatever roots the test set before.
    void useRoot(const QString &relative) { testRoots = { encoded(path(relative)).toStdString() }; }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// The plain source, kept for the whole run. rootsAskedOnlyWhenGenerationMoves swaps in the counted
// one and puts this one back when it ends.
void TestResolver::initTestCase() { Platform::setResolverRootSource(&currentTestRoots); }

void TestResolver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestResolver::cleanup()
{
    // Back to the default resolution, so a walk forced by beneath does not carry into the next
    // test.
    Platform::setComponentWalkForced(false);
    testRoots.clear();
    m_dir.reset();
}

void TestResolver::beneath_data()
{
    QTest::addColumn<bool>("walk");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");

    struct Row
    {
        const char *tag;
        const char *name;
        int error;
    };
    // A link is refused with ELOOP even where its target lies inside the root, and a ".." that
    // leaves the root gives EXDEV.
    const Row rows[] = {
        { "a file", "root/dir/file", 0 },
        { "link as last part", "root/linkToFile", ELOOP },
        { "link as a middle part", "root/linkToDir/file", ELOOP },
        { "link out of the root", "root/linkOut", ELOOP },
        { "dot-dot out of the root", "root/../outside", EXDEV },
        { "nothing there", "root/dir/none", ENOENT },
        { "file in place of a directory", "root/dir/file/none", ENOTDIR },
    };
    // Every row runs twice, through openat2 and through the forced component walk, and both must
    // give the same errno and content.
    for (const bool walk : { false, true }) {
        for (const Row &row : rows) {
            QTest::addRow("%s, %s", walk ? "component walk" : "openat2", row.tag)
                << walk << QString::fromLatin1(row.name) << row.error;
        }
    }
}

void TestResolver::beneath()
{
    QFETCH(bool, walk);
    QFETCH(QString, name);
    QFETCH(int, error);
    QVERIFY(QDir().mkpath(path("root/dir")));
    QVERIFY(writeFile(path("root/dir/file"), "inside\n"));
    QVERIFY(writeFile(path("outside"), "outside\n"));
    // Both links are relative and point inside the root, yet the rows expect ELOOP: no link below
    // a root is followed, wherever it points.
    QVERIFY(makeLink(QStringLiteral("dir/file"), path("root/linkToFile")));
    QVERIFY(makeLink(QStringLiteral("dir"), path("root/linkToDir")));
    QVERIFY(makeLink(path("outside"), path("root/linkOut")));
    useRoot(QStringLiteral("root"));
    Platform::setComponentWalkForced(walk);

    int actual = -1;
    const QByteArray content = readBeneath(path(name), actual);
    QCOMPARE(actual, error);
    // A failed open gives no descriptor, so nothing was read.
    QCOMPARE(content, error ? QByteArray() : QByteArray("inside\n"));
}

void TestResolver::outsideRootsAsGiven_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("link beside the root") << "elsewhere";
    // A root holds whole parts only: "rootx" is no name below "root".
    QTest::newRow("name that begins with the root's") << "rootx/file";
}

void TestResolver::outsideRootsAsGiven()
{
    QFETCH(QString, name);
    QVERIFY(QDir().mkpath(path("root")));
    QVERIFY(QDir().mkpath(path("outside")));
    QVERIFY(writeFile(path("outside/file"), "outside\n"));
    // elsewhere links to a file outside, and rootx links to the outside directory, so "rootx/file"
    // passes a link that the root "root" would have refused.
    QVERIFY(makeLink(path("outside/file"), path("elsewhere")));
    QVERIFY(makeLink(path("outside"), path("rootx")));
    useRoot(QStringLiteral("root"));

    int error = -1;
    QCOMPARE(readBeneath(path(name), error), QByteArray("outside\n"));
    QCOMPARE(error, 0);
}

// Each row builds above/parent/data, where data is the root. aboveMode and parentMode are the
// modes of above and parent, and rootIsLink chooses between a link to disk/data and the real
// directory moved into place.
void TestResolver::rootTrust_data()
{
    QTest::addColumn<int>("aboveMode");
    QTest::addColumn<int>("parentMode");
    QTest::addColumn<bool>("rootIsLink");
    QTest::addColumn<int>("linkOwner");
    QTest::addColumn<bool>("followed");
    // Who owns the directory that holds the link.
    QTest::addColumn<int>("parentOwner");

    QTest::newRow("administrator's link in a closed directory") << 0755 << 0755 << true << 0 << true << 0;
    QTest::newRow("another user's link") << 0755 << 0755 << true << 65534 << false << 0;
    QTest::newRow("link in a directory others may write") << 0755 << 0777 << true << 0 << false << 0;
    QTest::newRow("link in a group-writable directory") << 0755 << 0775 << true << 0 << false << 0;
    // Sticky or not, a link in a world-writable directory is expected to be refused, even the
    // administrator's.
    QTest::newRow("administrator's link in a sticky world-writable directory")
        << 0755 << 01777 << true << 0 << false << 0;
    QTest::newRow("another user's link in a sticky world-writable directory")
        << 0755 << 01777 << true << 65534 << false << 0;
    QTest::newRow("closed directory that others may rename") << 0777 << 0755 << true << 0 << false << 0;
    // With the sticky bit on above, others cannot rename the administrator's parent out of it, so
    // unlike the 0777 row the link is followed.
    QTest::newRow("closed directory in a sticky directory") << 01777 << 0755 << true << 0 << true << 0;
    // No link lies on the way to the root, so the writable directory around it does not matter.
    QTest::newRow("plain directory in a directory others may write")
        << 0755 << 0777 << false << 0 << true << 0;
    QTest::newRow("administrator's link in another user's closed directory")
        << 0755 << 0755 << true << 0 << false << 65534;
}

void TestResolver::rootTrust()
{
    QFETCH(int, aboveMode);
    QFETCH(int, parentMode);
    QFETCH(bool, rootIsLink);
    QFETCH(int, linkOwner);
    QFETCH(bool, followed);
    QFETCH(int, parentOwner);
    if (::geteuid() != 0)
        QSKIP("Links owned by others and directories of the administrator need root");
    QVERIFY(makeDirectory(path("disk/data"), 0755));
    QVERIFY(writeFile(path("disk/data/file"), "on the other disk\n"));
    // 65534 stands, here and below, for another user.
    QVERIFY(makeDirectory(path("above/parent"), mode_t(parentMode), uid_t(parentOwner)));
    // Set separately, because makeDirectory gave the mode only to parent, the last part it made.
    QVERIFY(::chmod(encoded(path("above")).constData(), mode_t(aboveMode)) == 0);
    if (rootIsLink)
        QVERIFY(makeLink(path("disk/data"), path("above/parent/data"), uid_t(linkOwner)));
    else
        QVERIFY(QDir().rename(path("disk/data"), path("above/parent/data")));
    useRoot(QStringLiteral("above/parent/data"));

    int error = -1;
    const QByteArray content = readBeneath(path("above/parent/data/file"), error);
    // A refused root shows as ELOOP, as a link below a root does.
    QCOMPARE(error, followed ? 0 : ELOOP);
    QCOMPARE(content, followed ? QByteArray("on the other disk\n") : QByteArray());
}

void TestResolver::linkChainToRoot_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("followed");
    QTest::newRow("40 links") << 40 << true;
    QTest::newRow("41 links") << 41 << false;
}

// The administrator's links on the way to a root, one pointing at the next: a bounded number is
// followed, as the system follows a bounded number, and a longer chain is a loop.
void TestResolver::linkChainToRoot()
{
    QFETCH(int, links);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
        QSKIP("directories of the administrator need root");
    QVERIFY(makeDirectory(path("disk/data"), 0755));
    QVERIFY(writeFile(path("disk/data/file"), otherDisk));
    QVERIFY(makeDirectory(path("chain"), 0755));
    QString target = path("disk/data");
    // Built from the far end. For 3 links, link3 points at disk/data, link2 points at link3, and
    // chain/data points at link2, so the root passes as many links as the row gives.
    for (int link = links; link > 1; --link) {
        const QString name = path(QStringLiteral("chain/link%1").arg(link));
        QVERIFY(makeLink(target, name));
        target = name;
    }
    QVERIFY(makeLink(target, path("chain/data")));
    useRoot(QStringLiteral("chain/data"));
    QCOMPARE(readResult(path("chain/data/file")), followedOrRefused(followed));
}

void TestResolver::entryInStickyDirectory_data()
{
    QTest::addColumn<int>("entryOwner");
    QTest::addColumn<bool>("followed");
    QTest::newRow("administrator's entry") << 0 << true;
    QTest::newRow("another user's entry") << 65534 << false;
}

// Another user may move their own entry of a sticky directory anywhere, so the way back out of it
// ("..") leads wherever they like: a link reached that way is not the administrator's to trust.
void TestResolver::entryInStickyDirectory()
{
    QFETCH(int, entryOwner);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
        QSKIP("Entries owned by others and directories of the administrator need root");
    QVERIFY(makeDirectory(path("disk/data"), 0755));
    QVERIFY(writeFile(path("disk/data/file"), otherDisk));
    // The administrator's directory (makeDirectory's default owner), open to all with the sticky
    // bit.
    QVERIFY(makeDirectory(path("sticky"), 01777));
    QVERIFY(makeDirectory(path("sticky/entry"), 0755, uid_t(entryOwner)));
    QVERIFY(makeDirectory(path("sticky/closed"), 0755));
    // The link itself is the administrator's and sits in a closed directory; the rows differ only
    // in whose entry the root's name passes through on the way.
    QVERIFY(makeLink(path("disk/data"), path("sticky/closed/data")));
    // The root's name keeps the "..", so it leads out of entry, to wherever entry is at the time
    // of the open.
    useRoot(QStringLiteral("sticky/entry/../closed/data"));

    QCOMPARE(readResult(path("sticky/entry/../closed/data/file")), followedOrRefused(followed));
}

void TestResolver::relativeRoot_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute root") << false;
    QTest::newRow("relative root") << true;
}

// Nobody checked the directories above the working directory, so a root named relative to it
// never trusts a link, not even the administrator's in a closed directory.
void TestResolver::relativeRoot()
{
    QFETCH(bool, relative);
    // Everything is owned by the effective user, so both rows run without root. The absolute row
    // expects the link to be followed, so the process's own link in its own closed directory
    // counts as trusted here.
    QVERIFY(makeDirectory(path("disk/data"), 0755, ::geteuid()));
    QVERIFY(writeFile(path("disk/data/file"), otherDisk));
    QVERIFY(makeDirectory(path("closed"), 0755, ::geteuid()));
    QVERIFY(makeLink(path("disk/data"), path("closed/data"), ::geteuid()));
    const QString previous = QDir::currentPath();
    // The relative name "closed/data" must resolve under the temporary directory. The guard
    // restores the working directory even when a check returns early.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    const QString root = relative ? QStringLiteral("closed/data") : path("closed/data");
    // Set directly, because useRoot would have made the name absolute.
    testRoots = { encoded(root).toStdString() };

    QCOMPARE(readResult(root + QStringLiteral("/file")), followedOrRefused(!relative));
}

// The db directory is a root of its own: the administrator's link there is followed, although the
// data root around it would reach the same name only without links.
void TestResolver::innerRootThroughAdministratorsLink()
{
    QVERIFY(QDir().mkpath(path("data")));
    QVERIFY(QDir().mkpath(path("disk/db")));
    QVERIFY(writeFile(path("disk/db/file"), "on the other disk\n"));
    QVERIFY(::symlink(encoded(path("disk/db")).constData(), encoded(path("data/db")).constData()) == 0);
    // Two roots, one inside the other, and data/db/file lies below both. From data alone, db would
    // be a link in a middle part and refused as in beneath; the read succeeds, so the name is
    // taken from the inner root.
    testRoots = { encoded(path("data")).toStdString(), encoded(path("data/db")).toStdString() };

    int error = -1;
    QCOMPARE(readBeneath(path("data/db/file"), error), QByteArray("on the other disk\n"));
    QCOMPARE(error, 0);
}

void TestResolver::rootResolvedOnce()
{
    QVERIFY(QDir().mkpath(path("first")));
    QVERIFY(QDir().mkpath(path("second")));
    QVERIFY(writeFile(path("first/file"), "first\n"));
    QVERIFY(writeFile(path("second/file"), "second\n"));
    // The root's name is itself a link, to first.
    QVERIFY(::symlink(encoded(path("first")).constData(), encoded(path("root")).constData()) == 0);
    useRoot(QStringLiteral("root"));
    int error = -1;
    QCOMPARE(readBeneath(path("root/file"), error), QByteArray("first\n"));

    // The link moves under the running process: names keep resolving in the root it found.
    QVERIFY(QFile::remove(path("root")));
    QVERIFY(::symlink(encoded(path("second")).constData(), encoded(path("root")).constData()) == 0);
    // Still "first": the root string is unchanged, so the directory found at the first open is
    // kept, though the link now points at second.
    QCOMPARE(readBeneath(path("root/file"), error), QByteArray("first\n"));

    // A root named anew (its variable changed) is resolved under the new name.
    useRoot(QStringLiteral("second"));
    QCOMPARE(readBeneath(path("second/file"), error), QByteArray("second\n"));
}

void TestResolver::rootRemovedAndMadeAgain()
{
    QVERIFY(QDir().mkpath(path("root")));
    QVERIFY(writeFile(path("root/file"), "old\n"));
    useRoot(QStringLiteral("root"));
    int error = -1;
    QCOMPARE(readBeneath(path("root/file"), error), QByteArray("old\n"));

    // Unlike in rootResolvedOnce, the directory found first is deleted, not just unlinked from the
    // name, and the read must find the new file made under the same name.
    QVERIFY(QDir(path("root")).removeRecursively());
    QVERIFY(QDir().mkpath(path("root")));
    QVERIFY(writeFile(path("root/file"), "new\n"));
    QCOMPARE(readBeneath(path("root/file"), error), QByteArray("new\n"));
}

// With a generation, the roots are asked for once per generation, and a root named in a new one
// holds its links as every root does.
void TestResolver::rootsAskedOnlyWhenGenerationMoves()
{
    QVERIFY(QDir().mkpath(path("first")));
    QVERIFY(QDir().mkpath(path("second/dir")));
    QVERIFY(writeFile(path("first/file"), "first\n"));
    QVERIFY(writeFile(path("second/dir/file"), "second\n"));
    QVERIFY(makeLink(QStringLiteral("dir"), path("second/link")));
    useRoot(QStringLiteral("first"));
    // Counted only from here, once the counted source with a generation is installed.
    rootsAsked = 0;
    Platform::setResolverRootSource(&countedTestRoots, &currentTestGeneration);
    // Later tests need the plain source again, even when this one returns early.
    const auto restore = qScopeGuard([] { Platform::setResolverRootSource(&currentTestRoots); });

    int error = -1;
    // Three opens within one generation.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readBeneath(path("first/file"), error), QByteArray("first\n"));
    QCOMPARE(rootsAsked.load(), 1);

    useRoot(QStringLiteral("second"));
    ++testGeneration;
    // second/link is a relative link to dir inside the new root, and it is refused like any link
    // below a root.
    QCOMPARE(readBeneath(path("second/link/file"), error), QByteArray());
    QCOMPARE(error, ELOOP);
    QCOMPARE(readBeneath(path("second/dir/file"), error), QByteArray("second\n"));
    // Two calls in all, one per generation, however many opens each generation had.
    QCOMPARE(rootsAsked.load(), 2);
}

// The SQLite open hook calls the resolver from any thread, while another thread's root may be
// named anew: every open still finds the file of the root it was given.
void TestResolver::concurrentOpens()
{
    QVERIFY(QDir().mkpath(path("first")));
    QVERIFY(QDir().mkpath(path("second")));
    QVERIFY(writeFile(path("first/file"), "first\n"));
    QVERIFY(writeFile(path("second/file"), "second\n"));
    // Both roots are named at once; each thread reads below one of them.
    testRoots = { encoded(path("first")).toStdString(), encoded(path("second")).toStdString() };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    // Four threads, two per root, 300 opens each: 1200 opens, and each must return its own root's
    // file.
    for (const char *root : { "first", "second", "first", "second" }) {
        const QString file = path(QString::fromLatin1(root) + QStringLiteral("/file"));
        const QByteArray expected = QByteArray(root) + '\n';
        // file and expected are copied into each thread. Only the failure count is shared, so it
        // is atomic.
        threads.emplace_back([file, expected, &failures] {
            for (int i = 0; i < 300; ++i) {
                int error = -1;
                // A failed open gives empty content, so it counts as a failure too.
                if (readBeneath(file, error) != expected)
                    ++failures;
            }
        });
    }
    // Joined before failures is read, so every increment is seen.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
}

void TestResolver::createDirectory_data()
{
    QTest::addColumn<QString>("name");
    // uint, the type the error codes are compared as.
    QTest::addColumn<uint>("error");
    QTest::addColumn<QString>("created");

    QTest::newRow("new, with missing parents") << "root/a/b/c" << Platform::ErrorSuccess << "root/a/b/c";
    QTest::newRow("already there") << "root/dir" << Platform::ErrorSuccess << "root/dir";
    // root/new is a second root that does not exist yet; it is made like any missing directory.
    QTest::newRow("the root itself, missing") << "root/new" << Platform::ErrorSuccess << "root/new";
    QTest::newRow("link as last part") << "root/link" << Platform::ErrorCantAccessFile << "";
    QTest::newRow("link as a middle part") << "root/link/a" << Platform::ErrorCantAccessFile << "";
    // A file where a parent should be gives ErrorPathNotFound; a file at the name itself gives
    // ErrorFileExists.
    QTest::newRow("file in place of a parent") << "root/file/a" << Platform::ErrorPathNotFound << "";
    QTest::newRow("file under the name") << "root/file" << Platform::ErrorFileExists << "";
}

void TestResolver::createDirectory()
{
    QFETCH(QString, name);
    QFETCH(uint, error);
    QFETCH(QString, created);
    QVERIFY(QDir().mkpath(path("root/dir")));
    QVERIFY(QDir().mkpath(path("outside")));
    QVERIFY(writeFile(path("root/file"), "file\n"));
    // The process's own link, pointing outside. Anything made through it would land in outside,
    // which the last check expects to find empty.
    QVERIFY(makeLink(path("outside"), path("root/link"), ::geteuid()));
    testRoots = { encoded(path("root")).toStdString(), encoded(path("root/new")).toStdString() };

    Platform::FileObject directory;
    QCOMPARE(uint(Platform::createDirectoryObject(encoded(path(name)).toStdString(), directory)), error);
    // Only a success leaves an open object.
    QCOMPARE(directory.isOpen(), error == Platform::ErrorSuccess);
    if (!created.isEmpty()) {
        struct stat opened, named;
        // The same inode proves that the descriptor is the directory now under that name.
        QCOMPARE(::fstat(int(directory.handle()), &opened), 0);
        QCOMPARE(::stat(encoded(path(created)).constData(), &named), 0);
        QCOMPARE(opened.st_ino, named.st_ino);
    }
    // Checked for every row, failing ones included.
    QVERIFY(QDir(path("outside")).isEmpty());
}

void TestResolver::plantedFifo_data()
{
    using Opener = std::uint32_t (*)(const std::string &, Platform::FileObject &);
    // The opener is carried through the data table as an integer; the Opener cast fixes which
    // function type is taken.
    QTest::addColumn<quintptr>("opener");
    QTest::addColumn<uint>("error");

    // Opening a FIFO for reading without a writer would wait for one; the reading and appending
    // openers are expected to refuse it with ErrorCantAccessFile instead.
    QTest::newRow("reading") << quintptr(Opener(Platform::openFileForReading))
                             << Platform::ErrorCantAccessFile;
    QTest::newRow("appending") << quintptr(Opener(Platform::openFileForAppending))
                               << Platform::ErrorCantAccessFile;
    QTest::newRow("object") << quintptr(Opener(Platform::openFileObject)) << Platform::ErrorSuccess;
}

// A FIFO that nobody writes to stands where a file of ours should be: no opener waits for a
// peer, and only the object opener (which reads no content) takes it.
void TestResolver::plantedFifo()
{
    using Opener = std::uint32_t (*)(const std::string &, Platform::FileObject &);
    QFETCH(quintptr, opener);
    QFETCH(uint, error);
    QVERIFY(QDir().mkpath(path("root")));
    const std::string fifo = encoded(path("root/fifo")).toStdString();
    // A FIFO in place of a file, with no process on its other end.
    QCOMPARE(::mkfifo(fifo.c_str(), 0666), 0);
    useRoot(QStringLiteral("root"));

    // Shared with the thread, so the promise lives on if the test returns first and the blocked
    // thread finishes later.
    auto result = std::make_shared<std::promise<uint>>();
    std::future<uint> opened = result->get_future();
    // Detached: an open that blocks would hold the thread for good, not the test.
    std::thread([open = Opener(opener), fifo, result] {
        Platform::FileObject object;
        result->set_value(open(fifo, object));
    }).detach();
    // Five seconds for the open to return. A row that blocks fails here and leaves its thread
    // behind.
    QVERIFY2(opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready, "the open blocks");
    QCOMPARE(opened.get(), error);
}

// Another process holds a lease on a file of ours: a non-blocking open gets EAGAIN until the
// lease is given up, which its holder may never do. The open gives up instead of waiting.
void TestResolver::heldLease()
{
    QVERIFY(QDir().mkpath(path("root")));
    const std::string file = encoded(path("root/file")).toStdString();
    QVERIFY(writeFile(path("root/file"), "leased\n"));
    useRoot(QStringLiteral("root"));
    // The holder writes one byte on ready: 'y' once it holds the lease, 'n' if it could not take
    // one.
    int ready[2];
    QCOMPARE(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // A lease break is announced with SIGIO, which would end the holder and so the lease.
        ::signal(SIGIO, SIG_IGN);
        const int fd = ::open(file.c_str(), O_RDONLY);
        // A read lease on a file opened read-only; another process opening the file for writing
        // breaks it.
        const char leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        // After answering, the child waits for a signal, which the guard below sends as SIGKILL.
        if (::write(ready[1], &leased, 1) == 1)
            ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // Ends and reaps the holder on every way out of the test, the skip and failed checks included.
    const auto endHolder = qScopeGuard([holder] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    });
    char leased = 'n';
    // The parent has closed its write end, so a child that dies before writing gives end of file
    // here instead of a read that waits for ever.
    const bool answered = ::read(ready[0], &leased, 1) == 1;
    ::close(ready[0]);
    QVERIFY(answered);
    if (leased != 'y')
        QSKIP("This file system grants no lease");

    auto result = std::make_shared<std::promise<int>>();
    std::future<int> opened = result->get_future();
    // Detached: an open that waits for the lease holds the thread, not the test.
    std::thread([file, result] {
        // O_WRONLY conflicts with the holder's read lease. With O_NONBLOCK the open is expected to
        // fail with EAGAIN rather than wait for the break.
        const int fd = Platform::openBeneathRoots(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        result->set_value(error);
    }).detach();
    // The kernel breaks a lease by force after fs.lease-break-time, 45 s by default.
    QVERIFY2(opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready,
             "the open waits for the lease");
    QCOMPARE(opened.get(), EAGAIN);
}

void TestResolver::foreignObject_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<bool>("hardLinked");
    // -1 leaves the object with the process's user, and 65534 gives it to another.
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("foreign");

    QTest::newRow("own file") << false << false << -1 << false;
    // A second hard link makes a file foreign; another user's file or directory on its own does
    // not.
    QTest::newRow("file with a second link") << false << true << -1 << true;
    QTest::newRow("another user's file") << false << false << 65534 << false;
    QTest::newRow("own directory") << true << false << -1 << false;
    QTest::newRow("another user's directory") << true << false << 65534 << false;
}

void TestResolver::foreignObject()
{
    QFETCH(bool, directory);
    QFETCH(bool, hardLinked);
    QFETCH(int, owner);
    QFETCH(bool, foreign);
    if (owner >= 0 && ::geteuid() != 0)
        QSKIP("Giving an object to another user needs root");
    const QString object = path("object");
    // A directory gets an entry below it, and a file gets eight bytes of content.
    QVERIFY(directory ? QDir().mkpath(object + QStringLiteral("/sub")) : writeFile(object, "content\n"));
    // 0600 clears ReadOther, so the bit read later shows whether setFilePermissions took effect.
    QVERIFY(::chmod(encoded(object).constData(), 0600) == 0);
    if (hardLinked)
        QVERIFY(::link(encoded(object).constData(), encoded(path("second")).constData()) == 0);
    if (owner >= 0)
        QVERIFY(::chown(encoded(object).constData(), uid_t(owner), uid_t(owner)) == 0);

    Platform::FileObject opened;
    // Opening the object succeeds in every row, foreign or not.
    QCOMPARE(Platform::openFileObject(encoded(object).toStdString(), opened), Platform::ErrorSuccess);
    QCOMPARE(Platform::isForeignObject(opened), foreign);
    QCOMPARE(Platform::setFilePermissions(opened, 0644),
             foreign ? Platform::ErrorCantAccessFile : Platform::ErrorSuccess);
    // ReadOther is set only when the change to 0644 was applied.
    QCOMPARE(QFileInfo(object).permissions() & QFileDevice::ReadOther,
             foreign ? QFileDevice::Permissions() : QFileDevice::ReadOther);
    if (directory)
        return;
    // Written in place only when the file is not foreign; a foreign one is left as it was.
    Platform::FileObject overwritten;
    QCOMPARE(Platform::openFileForOverwriting(encoded(object).toStdString(), overwritten),
             foreign ? Platform::ErrorCantAccessFile : Platform::ErrorSuccess);
    // "content\n" is 8 bytes: a foreign file keeps them, and an overwritten one is truncated to 0.
    QCOMPARE(QFileInfo(object).size(), foreign ? qint64(8) : qint64(0));
}

QTEST_GUILESS_MAIN(TestResolver)
#include "tst_resolver.moc"
