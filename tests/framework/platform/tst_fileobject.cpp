/*
 * Tests the Platform calls that open a name's parent directory once and then make, open, rename,
 * stat and remove entries relative to that open directory. openParentDirectory fills a FileObject
 * for the directory and the name's last part; the calls ending in In take that directory and one
 * entry name. removeFileIn also takes a FileObjectStatus and removes the entry only when its
 * volume and index match. Each test gets a fresh tree: root/dir, a directory outside with one
 * file, and root/link pointing there, with testRoots naming only root. Entries are renamed,
 * replaced or planted between the calls to show the directory object keeps acting where it was
 * opened.
 */
#include "framework/platform/fileobject.h"
#include "framework/platform/resolver.h"
#include "tests/support/filecontent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The roots the resolver is given: init sets it to root alone and cleanup empties it.
std::vector<std::string> testRoots;

std::vector<std::string> currentTestRoots() { return testRoots; }

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

bool writeThrough(Platform::FileObject &file, const QByteArray &content)
{
    // releaseDescriptor leaves file without a descriptor and AutoCloseHandle makes the QFile close
    // it; a failed open, short write or failed flush gives false.
    QFile writer;
    return writer.open(file.releaseDescriptor(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        && writer.write(content) == content.size() && writer.flush();
}

} // namespace

// Entries of a directory opened once, on real directories, links and FIFOs: whatever its name
// turns into meanwhile, they are made, read, renamed and removed in that directory, and no link is
// followed.
class TestFileObject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Registered once; the roots change per test through testRoots.
    void initTestCase() { Platform::setResolverRootSource(&currentTestRoots); }
    void init();
    void cleanup();
    void parentDirectory_data();
    void parentDirectory();
    void entriesStayInTheDirectoryOpened();
    void plantedEntry_data();
    void plantedEntry();
    void removesOnlyTheObjectRead();
    void removalIdentity_data();
    void removalIdentity();
    void entryNames_data();
    void entryNames();

private:
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }
    void readFileIn(Platform::FileObject &directory, std::string &name, Platform::FileObjectStatus &read);

    // Remade in each init so every test starts from an untouched tree.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileObject::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("root/dir")));
    QVERIFY(QDir().mkpath(path("outside")));
    // root/link points outside the root, for the row where a link stands in place of a directory.
    QVERIFY(::symlink(encoded(path("outside")).constData(), encoded(path("root/link")).constData()) == 0);
    // The only file outside; tests compare its content afterwards to show nothing was written
    // through a link.
    QVERIFY(TestSupport::writeFile(path("outside/file"), "outside\n"));
    testRoots = { encoded(path("root")).toStdString() };
}

void TestFileObject::cleanup()
{
    testRoots.clear();
    m_dir.reset();
}

void TestFileObject::parentDirectory_data()
{
    QTest::addColumn<QString>("name");
    // uint, as the Platform error values are compared as uint.
    QTest::addColumn<uint>("error");
    QTest::addColumn<QString>("last");
    QTest::newRow("a file's directory") << "root/dir/file" << Platform::ErrorSuccess << "file";
    // The last part need not exist; only its directory is opened, here root itself.
    QTest::newRow("the root's own entry") << "root/file" << Platform::ErrorSuccess << "file";
    QTest::newRow("a link in place of the directory")
        << "root/link/file" << Platform::ErrorCantAccessFile << "";
    QTest::newRow("no such directory") << "root/none/file" << Platform::ErrorPathNotFound << "";
    // Dot-dot as the last part leaves no entry name to hand back, so the call fails rather than
    // opening anything.
    QTest::newRow("a directory without a last part")
        << "root/dir/.." << Platform::ErrorInvalidParameter << "";
}

void TestFileObject::parentDirectory()
{
    QFETCH(QString, name);
    QFETCH(uint, error);
    QFETCH(QString, last);
    Platform::FileObject directory;
    std::string entry;
    QCOMPARE(uint(Platform::openParentDirectory(encoded(path(name)).toStdString(), directory, entry)), error);
    // The directory object is open exactly when the call succeeds.
    QCOMPARE(directory.isOpen(), error == Platform::ErrorSuccess);
    if (error == Platform::ErrorSuccess) {
        QCOMPARE(directory.type(), Platform::FileObjectType::Directory);
        QCOMPARE(QString::fromStdString(entry), last);
    }
}

// The directory's name is given to a link to another one between the open and the calls: the new
// file, the rename and the removal all happen in the directory opened.
void TestFileObject::entriesStayInTheDirectoryOpened()
{
    Platform::FileObject directory;
    std::string name;
    QCOMPARE(Platform::openParentDirectory(encoded(path("root/dir/target")).toStdString(), directory, name),
             Platform::ErrorSuccess);
    QVERIFY(QDir().rename(path("root/dir"), path("root/moved")));
    // root/dir is renamed away and its name given to a link to outside, so a call that went by
    // name would now land in outside.
    QVERIFY(::symlink(encoded(path("outside")).constData(), encoded(path("root/dir")).constData()) == 0);

    Platform::FileObject draft;
    QCOMPARE(Platform::createNewFileIn(directory, "draft", draft), Platform::ErrorSuccess);
    // writeThrough takes draft's descriptor, so draft holds none afterwards.
    QVERIFY(writeThrough(draft, "new\n"));
    QCOMPARE(Platform::renameFileIn(directory, "draft", name), Platform::ErrorSuccess);
    // The renamed file shows under root/moved, where the opened directory now lives.
    QCOMPARE(TestSupport::fileContent(path("root/moved/target")), QByteArray("new\n"));
    Platform::FileObject target;
    QCOMPARE(Platform::openFileForReadingIn(directory, name, target), Platform::ErrorSuccess);
    Platform::FileObjectStatus status;
    // The status of the object just opened is what removeFileIn compares before removing.
    QCOMPARE(Platform::fileObjectStatus(target, status), Platform::ErrorSuccess);
    QCOMPARE(Platform::removeFileIn(directory, name, status), Platform::ErrorSuccess);
    QVERIFY(!QFile::exists(path("root/moved/target")));
    // QDir::System also lists links and special files, so any stray entry made in outside would
    // show.
    QCOMPARE(QDir(path("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList({ QStringLiteral("file") }));
}

void TestFileObject::plantedEntry_data()
{
    QTest::addColumn<QString>("plant");
    // What each call makes of it.
    QTest::addColumn<uint>("created");
    QTest::addColumn<uint>("read");
    QTest::addColumn<uint>("object");
    // A link fails both opens and counts as existing for the create; a FIFO or directory opens as
    // an object but not for reading.
    QTest::newRow("link to another file") << "link" << Platform::ErrorFileExists
                                          << Platform::ErrorCantAccessFile << Platform::ErrorCantAccessFile;
    QTest::newRow("FIFO") << "fifo" << Platform::ErrorFileExists << Platform::ErrorCantAccessFile
                          << Platform::ErrorSuccess;
    QTest::newRow("directory") << "directory" << Platform::ErrorFileExists << Platform::ErrorCantAccessFile
                               << Platform::ErrorSuccess;
    // With nothing planted only the create succeeds.
    QTest::newRow("nothing") << "" << Platform::ErrorSuccess << Platform::ErrorFileNotFound
                             << Platform::ErrorFileNotFound;
}

// Whatever stands under the name is neither followed nor waited on, nor emptied.
void TestFileObject::plantedEntry()
{
    QFETCH(QString, plant);
    QFETCH(uint, created);
    QFETCH(uint, read);
    QFETCH(uint, object);
    const QByteArray entry = encoded(path("root/dir/entry"));
    if (plant == QLatin1String("link"))
        QCOMPARE(::symlink(encoded(path("outside/file")).constData(), entry.constData()), 0);
    else if (plant == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(entry.constData(), 0666), 0);
    else if (plant == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(path("root/dir/entry")));
    Platform::FileObject directory;
    std::string name;
    QCOMPARE(Platform::openParentDirectory(entry.toStdString(), directory, name), Platform::ErrorSuccess);

    // Shared so the detached thread can still set the value after the test has given up waiting.
    auto results = std::make_shared<std::promise<std::vector<uint>>>();
    std::future<std::vector<uint>> done = results->get_future();
    // Detached: an open that blocks on the FIFO would hold the thread for good, not the test.
    std::thread([directory = std::make_shared<Platform::FileObject>(std::move(directory)), name, results] {
        Platform::FileObject file, readable, any;
        // Both opens run before the create, which would otherwise leave a file for them to find
        // when nothing was planted.
        const uint readError = Platform::openFileForReadingIn(*directory, name, readable);
        const uint objectError = Platform::openFileObjectIn(*directory, name, any);
        results->set_value({ Platform::createNewFileIn(*directory, name, file), readError, objectError });
    }).detach();
    // Five seconds bounds a call that blocks, such as an open waiting on the FIFO for a writer.
    QVERIFY2(done.wait_for(std::chrono::seconds(5)) == std::future_status::ready, "a call blocks");
    QCOMPARE(done.get(), std::vector<uint>({ created, read, object }));
    // The planted link's target keeps its content, so the create did not open and empty it.
    QCOMPARE(TestSupport::fileContent(path("outside/file")), QByteArray("outside\n"));
}

// Writes root/dir/file and opens it for reading from its directory: the directory, the file's
// name in it and the status of the file read.
void TestFileObject::readFileIn(Platform::FileObject &directory, std::string &name,
                                Platform::FileObjectStatus &read)
{
    QVERIFY(TestSupport::writeFile(path("root/dir/file"), "read\n"));
    Platform::FileObject file;
    QCOMPARE(Platform::openParentDirectory(encoded(path("root/dir/file")).toStdString(), directory, name),
             Platform::ErrorSuccess);
    QCOMPARE(Platform::openFileForReadingIn(directory, name, file), Platform::ErrorSuccess);
    QCOMPARE(Platform::fileObjectStatus(file, read), Platform::ErrorSuccess);
}

// Between the read and the removal another file takes the name: that one stays.
void TestFileObject::removesOnlyTheObjectRead()
{
    Platform::FileObject directory;
    std::string name;
    Platform::FileObjectStatus read;
    readFileIn(directory, name, read);
    // A failed check returns only from readFileIn, so the caller stops here itself.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(TestSupport::writeFile(path("root/dir/other"), "other\n"));
    // rename(2) puts the new file under the name in one step; the name never stands empty.
    QVERIFY(::rename(encoded(path("root/dir/other")).constData(), encoded(path("root/dir/file")).constData())
            == 0);

    // The name now holds another object, whose volume and index differ from read's, so nothing is
    // removed.
    QCOMPARE(Platform::removeFileIn(directory, name, read), Platform::ErrorFileNotFound);
    QCOMPARE(TestSupport::fileContent(path("root/dir/file")), QByteArray("other\n"));
    QVERIFY(QFile::remove(path("root/dir/file")));
    // With the name gone altogether the call reports the same error.
    QCOMPARE(Platform::removeFileIn(directory, name, read), Platform::ErrorFileNotFound);
}

void TestFileObject::removalIdentity_data()
{
    // Added to the status read, so each row names an object differing in at most one field.
    QTest::addColumn<int>("volumeOffset");
    QTest::addColumn<int>("indexOffset");
    QTest::newRow("the object read") << 0 << 0;
    QTest::newRow("another volume, the same index") << 1 << 0;
    QTest::newRow("the same volume, another index") << 0 << 1;
}

// An object is the one read only when both its volume and its index are that one's.
void TestFileObject::removalIdentity()
{
    QFETCH(int, volumeOffset);
    QFETCH(int, indexOffset);
    Platform::FileObject directory;
    std::string name;
    Platform::FileObjectStatus status;
    readFileIn(directory, name, status);
    if (QTest::currentTestFailed())
        return;
    status.volume += std::uint64_t(volumeOffset);
    status.index += std::uint64_t(indexOffset);
    const bool same = volumeOffset == 0 && indexOffset == 0;
    QCOMPARE(Platform::removeFileIn(directory, name, status),
             same ? Platform::ErrorSuccess : Platform::ErrorFileNotFound);
    // The file stays unless both fields matched.
    QCOMPARE(QFile::exists(path("root/dir/file")), !same);
}

void TestFileObject::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a path") << "dir/file";
    QTest::newRow("the parent") << "..";
    QTest::newRow("the directory itself") << ".";
    // Rows: a name with a slash, dot-dot, dot and an empty name, each refused before anything is
    // touched.
    QTest::newRow("empty") << "";
}

// Only one part names an entry: nothing is reached beyond the directory.
void TestFileObject::entryNames()
{
    QFETCH(QString, name);
    Platform::FileObject root, file;
    std::string last;
    // root/x opens root itself; x is never made.
    QCOMPARE(Platform::openParentDirectory(encoded(path("root/x")).toStdString(), root, last),
             Platform::ErrorSuccess);
    const std::string entry = encoded(name).toStdString();
    QCOMPARE(Platform::createNewFileIn(root, entry, file), Platform::ErrorInvalidParameter);
    QCOMPARE(Platform::openFileForReadingIn(root, entry, file), Platform::ErrorInvalidParameter);
    QCOMPARE(Platform::renameFileIn(root, entry, "target"), Platform::ErrorInvalidParameter);
    // The entry is refused as a rename's target as well as its source.
    QCOMPARE(Platform::renameFileIn(root, "dir", entry), Platform::ErrorInvalidParameter);
    // A default status; the name is refused before any identity is compared.
    QCOMPARE(Platform::removeFileIn(root, entry, Platform::FileObjectStatus()),
             Platform::ErrorInvalidParameter);
    // root/dir still stands, so neither the rename from dir nor any other call reached it.
    QVERIFY(QFileInfo(path("root/dir")).isDir());
}

QTEST_GUILESS_MAIN(TestFileObject)
#include "tst_fileobject.moc"
