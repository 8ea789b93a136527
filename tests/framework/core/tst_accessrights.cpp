/*
 * Data-driven checks of AccessRights::usersHaveFullAccess() and withUsersFullAccess() on lists
 * built with TestSupport's allow() and deny(). grant() renders its result with entryTexts() as
 * "SID type flags mask", plus "inherited" where that applies. It also feeds the result back into
 * usersHaveFullAccess(), so every expected grant must itself pass as full access.
 */
#include "framework/core/accessrights.h"

#include "tests/support/acltools.h"

#include <QTest>

using namespace Platform;
using TestSupport::allow;
using TestSupport::deny;

namespace {
const QString users = QStringLiteral("S-1-5-32-545");
const QString admins = QStringLiteral("S-1-5-32-544");
const QString localSystem = QStringLiteral("S-1-5-18");
constexpr quint8 inherit = ObjectInheritAce | ContainerInheritAce;
constexpr quint32 readExecute = FileGenericRead | FileGenericExecute;
} // namespace

// The Users rules on Windows-style lists, without any store.
class TestAccessRights : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullAccess_data();
    void fullAccess();
    void grant_data();
    void grant();
};

void TestAccessRights::fullAccess_data()
{
    QTest::addColumn<AccessList>("list");
    QTest::addColumn<bool>("full");

    QTest::newRow("empty list") << AccessList() << false;
    QTest::newRow("all file access") << AccessList { allow(users, FileAllAccess) } << true;
    // GenericAll without the file access bits does not count as full access.
    QTest::newRow("generic all alone")
        << AccessList { allow(users, GenericAll, inherit | InheritOnlyAce) } << false;
    // Only the FileAllAccess bits must all be present, and further bits do not matter.
    QTest::newRow("extra bits beside all file access")
        << AccessList { allow(users, FileAllAccess | GenericAll | 0x01000000) } << true;
    // Clearing any one bit of FileAllAccess is enough to fail.
    QTest::newRow("one bit missing") << AccessList { allow(users, FileAllAccess & ~0x40000u) } << false;
    QTest::newRow("read and execute") << AccessList { allow(users, readExecute) } << false;
    QTest::newRow("inherited entry counts")
        << AccessList { allow(users, FileAllAccess, inherit, true) } << true;
    // The entry type is ignored, so a deny entry with every bit reads as full access.
    QTest::newRow("type is not looked at") << AccessList { deny(users, FileAllAccess) } << true;
    QTest::newRow("another principal") << AccessList { allow(admins, FileAllAccess) } << false;
    // Any one Users entry with every bit suffices, wherever it stands in the list.
    QTest::newRow("full entry behind a partial one")
        << AccessList { allow(users, readExecute), allow(localSystem, FileAllAccess),
                        allow(users, FileAllAccess) }
        << true;
}

void TestAccessRights::fullAccess()
{
    QFETCH(AccessList, list);
    QFETCH(bool, full);
    QCOMPARE(AccessRights::usersHaveFullAccess(list), full);
}

void TestAccessRights::grant_data()
{
    QTest::addColumn<AccessList>("list");
    QTest::addColumn<QStringList>("granted");

    // This is the entry the grant must add for Users in every row below.
    const QString full = QStringLiteral("S-1-5-32-545 allow 0x3 0x1f01ff");
    Sid invalidUsers = AccessRights::usersSid();
    // A changed revision makes the identifier read "S-2-5-32-545", which no longer matches Users.
    invalidUsers.revision = 2;

    QTest::newRow("empty list") << AccessList() << QStringList { full };
    // All three Users entries are dropped, the inherited one included, and only the localSystem
    // entry stays ahead of the new one.
    QTest::newRow("every users entry goes")
        << AccessList { allow(users, readExecute), deny(users, FileGenericWrite),
                        allow(users, FileAllAccess, inherit, true), allow(localSystem, FileAllAccess) }
        << QStringList { "S-1-5-18 allow 0x0 0x1f01ff", full };
    QTest::newRow("other principals stay as they are")
        << AccessList { allow(admins, GenericAll, inherit | InheritOnlyAce),
                        allow(localSystem, readExecute, 0x1) }
        << QStringList { "S-1-5-32-544 allow 0xb 0x10000000", "S-1-5-18 allow 0x1 0x1200a9", full };
    // The Users read entry is dropped. The explicit deny comes first, then the explicit allows
    // with the new Users entry after them, then the inherited entries in their given order.
    QTest::newRow("canonical order") << AccessList { allow(localSystem, FileAllAccess, inherit, true),
                                                     deny(admins, 0x2, 0, true), allow(admins, FileAllAccess),
                                                     deny(localSystem, 0x2), allow(users, readExecute) }
                                     << QStringList { "S-1-5-18 deny 0x0 0x2",
                                                      "S-1-5-32-544 allow 0x0 0x1f01ff", full,
                                                      "S-1-5-32-544 deny 0x0 0x2 inherited",
                                                      "S-1-5-18 allow 0x3 0x1f01ff inherited" };
    QTest::newRow("invalid identifier is no users entry")
        << AccessList { { invalidUsers, AccessAllowedAceType, 0, readExecute, false } }
        << QStringList { "S-2-5-32-545 allow 0x0 0x1200a9", full };
}

void TestAccessRights::grant()
{
    QFETCH(AccessList, list);
    QFETCH(QStringList, granted);
    const AccessList result = AccessRights::withUsersFullAccess(list);
    QCOMPARE(TestSupport::entryTexts(result), granted);
    QVERIFY(AccessRights::usersHaveFullAccess(result));
}

QTEST_GUILESS_MAIN(TestAccessRights)
#include "tst_accessrights.moc"
