/*
 * Checks the access-list store against real files and directories: lists written are read back,
 * refused lists leave the previous list in place, and missing paths report file-not-found. Each
 * case makes its own temporary directory with a non-ASCII name. It builds lists from the
 * well-known identifiers below with entry(), and inspects results through find(). describe() turns
 * a failing list into text for the report. Where Wine derives a list from mode bits rather than
 * keeping one, cases check only what those bits can show.
 */
#include "framework/platform/accesslist.h"
#include "testsupport.h"

#include <doctest.h>

#include <shlobj.h>

#include <cstdio>

using namespace Platform;

namespace {

// Well-known identifiers in revision, authority, sub-authority form: everyone is S-1-1-0, creator
// owner S-1-3-0, and the built-in groups are S-1-5-32-544, -545 and -546.
const Sid everyone { 1, 1, { 0 } };
const Sid creatorOwner { 1, 3, { 0 } };
const Sid administrators { 1, 5, { 32, 544 } };
const Sid users { 1, 5, { 32, 545 } };
const Sid guests { 1, 5, { 32, 546 } };
// Both inherit flags together, 0x3: an entry that new files and new subdirectories below a
// directory both take. Files carry no inherit flags in these cases.
constexpr std::uint8_t BOTH_INHERIT = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// Shown when a comparison fails.
std::string describe(const AccessList &list)
{
    // Each entry becomes one line: the identifier in its S-form string, then type, flags, mask and
    // an inherited mark. For example, everyone allowed with both inherit flags starts "S-1-1-0
    // type 0 flags 0x3 mask".
    std::string text;
    for (const AccessEntry &entry : list) {
        text += "S-" + std::to_string(entry.sid.revision) + "-" + std::to_string(entry.sid.authority);
        for (std::uint32_t part : entry.sid.subAuthorities)
            text += "-" + std::to_string(part);
        // 64 bytes hold the suffix: three numbers of at most ten digits each, plus the fixed
        // words. snprintf truncates rather than overruns if it ever grew.
        char rest[64];
        std::snprintf(rest, sizeof(rest), " type %u flags 0x%X mask 0x%X%s\n", entry.type, entry.flags,
                      entry.mask, entry.inherited ? " inherited" : "");
        text += rest;
    }
    return text;
}

using TestSupport::utf8;

// A fresh directory of its own in the temporary directory, removed with what it holds; its name is not
// ASCII, as a user profile's need not be.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        wchar_t base[MAX_PATH];
        // GetTempPathW returns the path with a trailing backslash, so the unique name is appended
        // directly.
        GetTempPathW(MAX_PATH, base);
        m_path = std::wstring(base) + TestSupport::uniqueName(L"vxacl_\u00E9\u65E5_");
        // A failure is kept rather than thrown, so each case can REQUIRE isValid() before using
        // the directory.
        m_created = CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TemporaryDirectory()
    {
        // Only the one file that file() can make is deleted first. RemoveDirectoryW does not
        // remove a directory that still holds anything.
        DeleteFileW((m_path + L"\\file").c_str());
        RemoveDirectoryW(m_path.c_str());
    }
    bool isValid() const { return m_created; }
    std::string path() const { return utf8(m_path); }
    std::string file() const
    {
        // CREATE_ALWAYS makes the file or truncates it, and no sharing is asked for. The handle is
        // closed at once, so later calls meet no open handle.
        HANDLE file
            = CreateFileW((m_path + L"\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
        return utf8(m_path + L"\\file");
    }

private:
    std::wstring m_path;
    bool m_created = false;
};

// Builds an entry in the field order of AccessEntry: identifier, type, flags, mask, inherited.
// inherited defaults to false for the entries a case writes itself.
AccessEntry entry(const Sid &sid, std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                  bool inherited = false)
{
    return { sid, type, flags, mask, inherited };
}

// Wine keeps no access list of a file: it derives one from the file's mode bits (the system account,
// the owner and everyone) and turns a list written into those bits. What the bits hold is what these
// tests can see; the exact round trip of any list, Users entries among them, is checked on Linux.

Sid currentUserSid()
{
    // The vector owns the TOKEN_USER buffer, so the PSID inside it stays valid only while user
    // lives, which covers this function.
    const std::vector<BYTE> user = TestSupport::tokenUser();
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
    Sid result;
    // The six authority bytes are folded big-endian: bytes 0,0,0,0,0,5 give 5. The sub-authorities
    // are then copied in order, so the result compares equal to entries read from a list.
    for (BYTE byte : GetSidIdentifierAuthority(sid)->Value)
        result.authority = (result.authority << 8) | byte;
    for (UCHAR i = 0; i < *GetSidSubAuthorityCount(sid); ++i)
        result.subAuthorities.push_back(*GetSidSubAuthority(sid, i));
    return result;
}

// Returns the first entry for sid, or null. Where a list holds several entries for one identifier,
// only the first is seen.
const AccessEntry *find(const AccessList &list, const Sid &sid)
{
    for (const AccessEntry &entry : list) {
        if (entry.sid == sid)
            return &entry;
    }
    return nullptr;
}

} // namespace

TEST_CASE("access list: the list read names the system account and this user, as the parent gave them")
{
    TemporaryDirectory directory;
    REQUIRE(directory.isValid());
    AccessList read;
    // The directory was created with no descriptor of its own, so its list holds only what the
    // parent passed on.
    REQUIRE(accessListStore().readAccessList(directory.path(), read) == ERROR_SUCCESS);
    INFO(describe(read));
    const AccessEntry *user = find(read, currentUserSid());
    REQUIRE(user);
    CHECK(user->type == ACCESS_ALLOWED_ACE_TYPE);
    CHECK((user->mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS);
    // S-1-5-18, the local system account, must be among the entries the parent passed on.
    CHECK(find(read, Sid { 1, 5, { 18 } }));
    const AccessEntry *world = find(read, everyone);
    if (TestSupport::isWine()) {
        // Wine derives the list from the mode bits: nothing is inherited, and everyone has the bits
        // of "other".
        MESSAGE("Wine derives the list from the mode bits");
        CHECK_FALSE(user->inherited);
        REQUIRE(world);
        CHECK((world->mask & FILE_READ_DATA) != 0);
    } else {
        // A new directory takes the entries of the user's temporary directory, which has none for
        // everyone.
        CHECK(user->inherited);
    }
}

TEST_CASE("access list: a right written for everyone reaches the object and reads back")
{
    TemporaryDirectory directory;
    REQUIRE(directory.isValid());
    struct Row
    {
        const char *name;
        bool directory;
        std::uint8_t flags;
        std::uint32_t everyoneMask;
    };
    // Each row writes a two-entry list: full access for this user, and the row's mask for
    // everyone.
    const Row rows[] = {
        { "directory, everyone may write", true, BOTH_INHERIT, FILE_GENERIC_READ | FILE_GENERIC_WRITE },
        { "directory, everyone may read", true, BOTH_INHERIT, FILE_GENERIC_READ },
        { "file, everyone may write", false, 0, FILE_GENERIC_READ | FILE_GENERIC_WRITE },
        { "file, everyone may read", false, 0, FILE_GENERIC_READ },
    };
    const std::string file = directory.file();
    for (const Row &row : rows) {
        CAPTURE(row.name);
        // Directory rows carry both inherit flags and file rows none, since a file has no children
        // to pass entries on to.
        const std::string path = row.directory ? directory.path() : file;
        const AccessList list { entry(currentUserSid(), ACCESS_ALLOWED_ACE_TYPE, row.flags, FILE_ALL_ACCESS),
                                entry(everyone, ACCESS_ALLOWED_ACE_TYPE, row.flags, row.everyoneMask) };
        REQUIRE(accessListStore().writeAccessList(path, list) == ERROR_SUCCESS);
        AccessList read;
        REQUIRE(accessListStore().readAccessList(path, read) == ERROR_SUCCESS);
        INFO(describe(read));
        const AccessEntry *world = find(read, everyone);
        REQUIRE(world);
        // Only the write bit is compared. Wine maps the list through mode bits, so the rest of the
        // mask may come back other than written.
        CHECK(((world->mask & FILE_WRITE_DATA) != 0) == ((row.everyoneMask & FILE_WRITE_DATA) != 0));
        // What new entries below a directory inherit.
        CHECK((world->flags & BOTH_INHERIT) == row.flags);
    }
}

// An entry that only children inherit gives the directory itself nothing. Wine turns a directory's
// list into mode bits and passes over inherit-only entries as it does so; Windows keeps the entry
// with its flags.
TEST_CASE("access list: an entry for children only gives the directory itself no right")
{
    TemporaryDirectory directory;
    REQUIRE(directory.isValid());
    const Sid everyone { 1, 1, { 0 } };
    // INHERIT_ONLY_ACE makes the write entry apply to new children only. The directory's own
    // rights come from the first two entries.
    const std::uint8_t childrenOnly = BOTH_INHERIT | INHERIT_ONLY_ACE;
    const AccessList list { entry(currentUserSid(), ACCESS_ALLOWED_ACE_TYPE, BOTH_INHERIT, FILE_ALL_ACCESS),
                            entry(everyone, ACCESS_ALLOWED_ACE_TYPE, BOTH_INHERIT, FILE_GENERIC_READ),
                            entry(everyone, ACCESS_ALLOWED_ACE_TYPE, childrenOnly, FILE_GENERIC_WRITE) };
    REQUIRE(accessListStore().writeAccessList(directory.path(), list) == ERROR_SUCCESS);
    AccessList read;
    REQUIRE(accessListStore().readAccessList(directory.path(), read) == ERROR_SUCCESS);
    INFO(describe(read));
    bool everyoneMayWriteHere = false;
    for (const AccessEntry &entry : read) {
        // An entry for everyone without the inherit-only flag applies to the directory itself. A
        // write bit in any such entry fails the case, however the system lists the entries.
        if (entry.sid == everyone && !(entry.flags & INHERIT_ONLY_ACE))
            everyoneMayWriteHere |= (entry.mask & FILE_WRITE_DATA) != 0;
    }
    CHECK_FALSE(everyoneMayWriteHere);
}

TEST_CASE("access list: a list with a Users entry is accepted")
{
    TemporaryDirectory directory;
    REQUIRE(directory.isValid());
    // Mixes an allowed and a denied type, groups, a creator-owner entry for children only, and an
    // entry flagged as inherited. Only acceptance is checked, since Wine cannot show the round
    // trip.
    const AccessList list { entry(administrators, ACCESS_ALLOWED_ACE_TYPE, BOTH_INHERIT, FILE_ALL_ACCESS),
                            entry(users, ACCESS_ALLOWED_ACE_TYPE, BOTH_INHERIT, FILE_ALL_ACCESS),
                            entry(guests, ACCESS_DENIED_ACE_TYPE, 0, FILE_GENERIC_WRITE),
                            entry(creatorOwner, ACCESS_ALLOWED_ACE_TYPE, BOTH_INHERIT | INHERIT_ONLY_ACE,
                                  GENERIC_ALL, true) };
    CHECK(accessListStore().writeAccessList(directory.path(), list) == ERROR_SUCCESS);
}

TEST_CASE("access list: refused lists and missing paths")
{
    TemporaryDirectory directory;
    REQUIRE(directory.isValid());
    AccessListStore &store = accessListStore();
    const AccessList written {
        entry(currentUserSid(), ACCESS_ALLOWED_ACE_TYPE, BOTH_INHERIT, FILE_ALL_ACCESS),
        entry(everyone, ACCESS_ALLOWED_ACE_TYPE, BOTH_INHERIT, FILE_GENERIC_READ | FILE_GENERIC_WRITE)
    };
    // A known list is written first, so each refused write below can be compared with exactly this
    // list.
    REQUIRE(store.writeAccessList(directory.path(), written) == ERROR_SUCCESS);
    AccessList before;
    REQUIRE(store.readAccessList(directory.path(), before) == ERROR_SUCCESS);

    struct Row
    {
        const char *name;
        AccessList list;
        std::uint32_t error;
    };
    // Each row pairs one valid entry with a bad one: a system audit entry type, more than the
    // fifteen sub-authorities an identifier may have, or a revision other than 1.
    const Row rows[] = {
        { "an audit entry",
          { entry(everyone, ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ),
            entry(everyone, 2, 0, FILE_ALL_ACCESS) },
          ERROR_NOT_SUPPORTED },
        { "an identifier of sixteen parts",
          { entry(everyone, ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ),
            entry(Sid { 1, 5, std::vector<std::uint32_t>(16, 1) }, ACCESS_ALLOWED_ACE_TYPE, 0,
                  FILE_ALL_ACCESS) },
          ERROR_INVALID_PARAMETER },
        { "an identifier of another revision",
          { entry(everyone, ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ),
            entry(Sid { 2, 5, { 32, 544 } }, 0, 0, FILE_ALL_ACCESS) },
          ERROR_INVALID_PARAMETER },
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        CHECK(store.writeAccessList(directory.path(), row.list) == row.error);
        AccessList read;
        REQUIRE(store.readAccessList(directory.path(), read) == ERROR_SUCCESS);
        INFO(describe(read));
        // Equality with before shows that the refused write changed nothing, not even the valid
        // first entry.
        CHECK(read == before);
    }

    // The directory exists but this name in it does not, so both calls meet a missing last part
    // and report file-not-found rather than path-not-found.
    const std::string missing = directory.path() + "\\missing";
    AccessList read;
    CHECK(store.readAccessList(missing, read) == ERROR_FILE_NOT_FOUND);
    CHECK(store.writeAccessList(missing, written) == ERROR_FILE_NOT_FOUND);
}

TEST_CASE("access list: administrator as the shell reports it")
{
    // The store's answer must agree with the shell's IsUserAnAdmin. Its BOOL is turned to bool for
    // the comparison.
    CHECK(accessListStore().isUserAnAdmin() == bool(IsUserAnAdmin()));
}
