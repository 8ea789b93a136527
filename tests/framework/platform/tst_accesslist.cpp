/*
 * Tests the system access-list store on Linux against real POSIX ACLs on files and directories
 * made in a temporary root. Each row builds a fresh object from setfacl arguments, then reads or
 * writes it through createSystemAccessListStore and compares entry texts or getfacl lines. read
 * checks the entries derived from an ACL and that writing them back reads the same; write maps
 * lists onto ACLs; refused checks that lists the ACL cannot hold fail and change nothing;
 * missingPath checks the errors for absent paths. main doubles as a child that prints the store's
 * administrator answer, which administrator compares after dropping privileges.
 */
#include "framework/platform/accesslist.h"

#include "tests/support/acltools.h"
#include "tests/support/childcase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Platform;

namespace Platform {
// Lets the case tables extend a list in place.
AccessList operator<<(AccessList list, const AccessEntry &entry)
{
    // The list comes by value, so AccessList(classes) << entry builds a new list and leaves
    // classes as it was for the next row.
    list.push_back(entry);
    return list;
}
} // namespace Platform
using TestSupport::allow;
using TestSupport::deny;

namespace {
// These stand for the owning user, owning group and other classes, and for the users group; the
// rows write user and group n as S-1-22-1-n and S-1-22-2-n, as 'other users and groups' pairs
// u:1234 with S-1-22-1-1234.
const QString owner = QStringLiteral("S-1-3-0");
const QString group = QStringLiteral("S-1-3-1");
const QString everyone = QStringLiteral("S-1-1-0");
const QString users = QStringLiteral("S-1-5-32-545");
// Both inheritance flags together; the refused rows show that either flag alone is turned down.
constexpr quint8 inherit = ObjectInheritAce | ContainerInheritAce;
constexpr quint32 readExecute = FileGenericRead | FileGenericExecute;
constexpr quint32 readWrite = FileGenericRead | FileGenericWrite;
} // namespace

// The Linux store against real POSIX ACLs on temporary files and directories.
class TestAccessList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void write_data();
    void write();
    void refused_data();
    void refused();
    void missingPath_data();
    void missingPath();
    void administrator();

private:
    // A directory (mode 0750) or file (mode 0640) with the ACL that setfacl arguments give it.
    QString makeObject(bool directory, const QStringList &setfacl);

    // Root for every object made; m_count numbers the objects, so each call of makeObject gets a
    // fresh name: 1, 2, 3 and so on.
    QTemporaryDir m_root;
    int m_count = 0;
};

QString TestAccessList::makeObject(bool directory, const QStringList &setfacl)
{
    const QString path = m_root.filePath(QString::number(++m_count));
    // The mode is set after creation so the umask does not decide it; the class entries the rows
    // expect rest on 0750 and 0640.
    if (directory) {
        if (!QDir().mkdir(path)
            || !QFile::setPermissions(path,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup))
            return QString();
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup))
            return QString();
    }
    // With no arguments, the mode alone is the ACL; any failure returns an empty path, which each
    // caller checks.
    if (!setfacl.isEmpty() && !TestSupport::setAcl(path, setfacl))
        return QString();
    return path;
}

void TestAccessList::read_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QStringList>("setfacl");
    QTest::addColumn<QStringList>("entries");
    // What getfacl shows once the list read is written back; empty: the ACL as it was.
    QTest::addColumn<QStringList>("rewritten");

    QTest::newRow("classes only") << true << QStringList()
                                  << QStringList { "S-1-3-0 allow 0x0 0x1f01ff", "S-1-3-1 allow 0x0 0x1200a9",
                                                   "S-1-1-0 allow 0x0 0x0" }
                                  << QStringList();
    QTest::newRow("users read and execute")
        << true << QStringList { "-m", "g:users:r-x" }
        << QStringList { "S-1-3-0 allow 0x0 0x1f01ff", "S-1-3-1 allow 0x0 0x1200a9",
                         "S-1-5-32-545 allow 0x0 0x1200a9", "S-1-1-0 allow 0x0 0x0" }
        << QStringList();
    // The mask r-- narrows the group class: group and users read back with the same narrower mask,
    // and writing back stores group::r-- and group:users:r-- themselves, so the text changes while
    // the rights stay.
    QTest::newRow("mask limits the group class")
        << true << QStringList { "-m", "g:users:rwx,m::r--" }
        << QStringList { "S-1-3-0 allow 0x0 0x1f01ff", "S-1-3-1 allow 0x0 0x120089",
                         "S-1-5-32-545 allow 0x0 0x120089", "S-1-1-0 allow 0x0 0x0" }
        << QStringList { "user::rwx", "group::r--", "group:users:r--", "mask::r--", "other::---" };
    // A default ACL equal to the access ACL gives each of the four entries once, with 0x3 rather
    // than 0x0 as the third field.
    QTest::newRow("default equal to access")
        << true << QStringList { "-m", "g:users:rwx", "-d", "-m", "g:users:rwx" }
        << QStringList { "S-1-3-0 allow 0x3 0x1f01ff", "S-1-3-1 allow 0x3 0x1200a9",
                         "S-1-5-32-545 allow 0x3 0x1f01ff", "S-1-1-0 allow 0x3 0x0" }
        << QStringList();
    // With only a default ACL, the classes still come once, marked as in the row above, and the
    // named group, present only there, is listed last with 0xb.
    QTest::newRow("default only is inherit-only")
        << true << QStringList { "-d", "-m", "g:users:rwx" }
        << QStringList { "S-1-3-0 allow 0x3 0x1f01ff", "S-1-3-1 allow 0x3 0x1200a9", "S-1-1-0 allow 0x3 0x0",
                         "S-1-5-32-545 allow 0xb 0x1f01ff" }
        << QStringList();
    QTest::newRow("other users and groups")
        << true << QStringList { "-m", "u:1234:rw-,g:4321:--x" }
        << QStringList { "S-1-3-0 allow 0x0 0x1f01ff", "S-1-22-1-1234 allow 0x0 0x12019f",
                         "S-1-3-1 allow 0x0 0x1200a9", "S-1-22-2-4321 allow 0x0 0x1200a0",
                         "S-1-1-0 allow 0x0 0x0" }
        << QStringList();
    QTest::newRow("file") << false << QStringList { "-m", "g:users:rw-" }
                          << QStringList { "S-1-3-0 allow 0x0 0x12019f", "S-1-3-1 allow 0x0 0x120089",
                                           "S-1-5-32-545 allow 0x0 0x12019f", "S-1-1-0 allow 0x0 0x0" }
                          << QStringList();
}

void TestAccessList::read()
{
    QFETCH(bool, directory);
    QFETCH(QStringList, setfacl);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, rewritten);
    const QString path = makeObject(directory, setfacl);
    QVERIFY(!path.isEmpty());
    // Taken before any store call, so rows with an empty rewritten column can demand that the
    // round trip leaves the lines exactly as setfacl made them.
    const QStringList before = TestSupport::aclLines(path);

    auto store = createSystemAccessListStore();
    AccessList list;
    QCOMPARE(store->readAccessList(path.toStdString(), list), ErrorSuccess);
    QCOMPARE(TestSupport::entryTexts(list), entries);

    // The list read writes back to the same rights.
    QCOMPARE(store->writeAccessList(path.toStdString(), list), ErrorSuccess);
    AccessList again;
    QCOMPARE(store->readAccessList(path.toStdString(), again), ErrorSuccess);
    QCOMPARE(TestSupport::entryTexts(again), entries);
    QCOMPARE(TestSupport::aclLines(path), rewritten.isEmpty() ? before : rewritten);
}

void TestAccessList::write_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QStringList>("setfacl");
    QTest::addColumn<AccessList>("list");
    QTest::addColumn<QStringList>("acl");

    // classes matches mode 0750 through the three class identifiers; inheritedClasses is the same
    // with both inheritance flags.
    const AccessList classes { allow(owner, FileAllAccess), allow(group, readExecute), allow(everyone, 0) };
    const AccessList inheritedClasses { allow(owner, FileAllAccess, inherit),
                                        allow(group, readExecute, inherit), allow(everyone, 0, inherit) };

    // One inheritable named entry makes the store write a default ACL that repeats the classes,
    // and the named entry brings mask::rwx into both ACLs.
    QTest::newRow("users full access, inheritable")
        << true << QStringList() << (AccessList(classes) << allow(users, FileAllAccess, inherit))
        << QStringList { "user::rwx",          "group::r-x",
                         "group:users:rwx",    "mask::rwx",
                         "other::---",         "default:user::rwx",
                         "default:group::r-x", "default:group:users:rwx",
                         "default:mask::rwx",  "default:other::---" };
    // An inherit-only entry goes only to the default ACL: the access ACL keeps the three classes
    // and gets no mask.
    QTest::newRow("inherit-only entry")
        << true << QStringList()
        << (AccessList(inheritedClasses) << allow(users, readWrite, inherit | InheritOnlyAce))
        << QStringList { "user::rwx",         "group::r-x",         "other::---",
                         "default:user::rwx", "default:group::r-x", "default:group:users:rw-",
                         "default:mask::rwx", "default:other::---" };
    // Read and write given to users in two separate entries end as one group:users:rw- line.
    QTest::newRow("entries of one principal add up")
        << true << QStringList()
        << (AccessList(classes) << allow(users, FileGenericRead) << allow(users, FileGenericWrite, 0, true))
        << QStringList { "user::rwx", "group::r-x", "group:users:rw-", "mask::rwx", "other::---" };
    // Generic rights map too: GenericAll gives rwx, and GenericRead with GenericExecute gives r-x.
    QTest::newRow("generic rights") << true << QStringList()
                                    << (AccessList(classes)
                                        << allow(users, GenericAll)
                                        << allow("S-1-22-1-1234", GenericRead | GenericExecute))
                                    << QStringList { "user::rwx",       "user:1234:r-x", "group::r-x",
                                                     "group:users:rwx", "mask::rwx",     "other::---" };
    // Writing only the classes removes the named entry, the mask and the whole default ACL that
    // setfacl put there.
    QTest::newRow("classes only drop mask and default ACL")
        << true << QStringList { "-m", "g:users:rwx", "-d", "-m", "g:users:rwx" } << classes
        << QStringList { "user::rwx", "group::r-x", "other::---" };
    // Classes left out of the list are written as --- rather than kept from the mode.
    QTest::newRow("missing classes grant nothing")
        << true << QStringList() << AccessList { allow("S-1-22-2-4321", FileAllAccess) }
        << QStringList { "user::---", "group::---", "group:4321:rwx", "mask::rwx", "other::---" };
    // On a file, no default ACL is written, and users end with the rwx of their inheritable entry.
    QTest::newRow("inheritance means nothing on a file")
        << false << QStringList()
        << AccessList { allow(owner, readWrite, inherit), allow(group, FileGenericRead), allow(everyone, 0),
                        allow(users, FileAllAccess, inherit),
                        allow(users, FileGenericRead, inherit | InheritOnlyAce) }
        << QStringList { "user::rw-", "group::r--", "group:users:rwx", "mask::rwx", "other::---" };
}

void TestAccessList::write()
{
    QFETCH(bool, directory);
    QFETCH(QStringList, setfacl);
    QFETCH(AccessList, list);
    QFETCH(QStringList, acl);
    const QString path = makeObject(directory, setfacl);
    QVERIFY(!path.isEmpty());

    QCOMPARE(createSystemAccessListStore()->writeAccessList(path.toStdString(), list), ErrorSuccess);
    QCOMPARE(TestSupport::aclLines(path), acl);
}

void TestAccessList::refused_data()
{
    QTest::addColumn<AccessList>("list");
    QTest::addColumn<quint32>("error");

    const AccessList classes { allow(owner, FileAllAccess), allow(group, readExecute), allow(everyone, 0) };
    // A deny entry, which a POSIX ACL cannot hold, turns the whole list down, although the entry
    // before it is accepted on its own.
    QTest::newRow("deny entry") << (AccessList(classes) << allow(users, FileAllAccess, inherit)
                                                        << deny("S-1-22-1-1234", FileGenericWrite))
                                << ErrorNotSupported;
    // S-1-5-18 maps to no user or group here, so the list fails with ErrorNoneMapped.
    QTest::newRow("unmapped identifier")
        << (AccessList(classes) << allow(users, FileAllAccess) << allow("S-1-5-18", FileAllAccess))
        << ErrorNoneMapped;
    QTest::newRow("objects only inherit")
        << (AccessList(classes) << allow(users, FileAllAccess, ObjectInheritAce)) << ErrorNotSupported;
    QTest::newRow("containers only inherit")
        << (AccessList(classes) << allow(users, FileAllAccess, ContainerInheritAce)) << ErrorNotSupported;
    QTest::newRow("inheritance not propagated")
        << (AccessList(classes) << allow(users, FileAllAccess, inherit | NoPropagateInheritAce))
        << ErrorNotSupported;
    QTest::newRow("inherit-only without inheritance")
        << (AccessList(classes) << allow(users, FileAllAccess, InheritOnlyAce)) << ErrorNotSupported;
}

void TestAccessList::refused()
{
    QFETCH(AccessList, list);
    QFETCH(quint32, error);
    // Every refused list meets a directory with a named entry in both ACLs, so any partial write
    // would change the lines compared below.
    const QString path = makeObject(true, { "-m", "g:users:r-x", "-d", "-m", "g:users:r-x" });
    QVERIFY(!path.isEmpty());
    const QStringList before = TestSupport::aclLines(path);

    QCOMPARE(createSystemAccessListStore()->writeAccessList(path.toStdString(), list), error);
    QCOMPARE(TestSupport::aclLines(path), before);
}

void TestAccessList::missingPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("error");

    QTest::newRow("nothing there") << "missing" << ErrorFileNotFound;
    // A path through a regular file gives ErrorPathNotFound; an absent name in an existing
    // directory gives ErrorFileNotFound.
    QTest::newRow("below a file") << "file/below" << ErrorPathNotFound;
}

void TestAccessList::missingPath()
{
    QFETCH(QString, name);
    QFETCH(quint32, error);
    QTemporaryDir dir;
    // 'file' exists so that 'file/below' has a non-directory on its way.
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const std::string path = dir.filePath(name).toStdString();

    auto store = createSystemAccessListStore();
    AccessList list;
    QCOMPARE(store->readAccessList(path, list), error);
    // A failed read leaves the list empty, and the failed write must not create the path.
    QVERIFY(list.empty());
    QCOMPARE(store->writeAccessList(path, { allow(owner, FileAllAccess) }), error);
    QVERIFY(!QFile::exists(dir.filePath(name)));
}

void TestAccessList::administrator()
{
    // Only root can make the comparison: this process must count as administrator, and the same
    // binary, run as the 'administrator' child case with privileges dropped, must print false.
    if (geteuid() != 0)
        QSKIP("needs root to compare with an unprivileged child");
    QCOMPARE(createSystemAccessListStore()->isUserAnAdmin(), true);
    const TestSession::Result child = TestSupport::runChildCase(
        "administrator", QProcessEnvironment::systemEnvironment(), TestSupport::dropPrivileges());
    QVERIFY2(child.finished && child.exitCode == 0, child.standardError.constData());
    QCOMPARE(child.standardOutput, QByteArray("false"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // In the child case the store's answer is printed as true or false, and the process exits
    // before QTest runs; otherwise the tests run as usual.
    if (TestSupport::childCase() == QLatin1String("administrator")) {
        std::fputs(createSystemAccessListStore()->isUserAnAdmin() ? "true" : "false", stdout);
        return 0;
    }
    TestAccessList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accesslist.moc"
