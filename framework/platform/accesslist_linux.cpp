/*
 * Translates between the neutral AccessList and POSIX ACLs for objects already opened as
 * FileObjects. Reading fetches the access ACL, and for a directory the default ACL, through the
 * descriptor's path. It folds any ACL mask into the entries and pairs entries that are equal in
 * both ACLs into one inheritable entry. Writing runs the other way: splitList sums the entries per
 * principal into access and default maps, buildAcl turns each map into a validated acl_t, and
 * store sets them. A directory whose list has no inheritable entries loses its default ACL. The
 * "users" group is looked up on every call, so Users maps only where that group exists.
 */
#include "framework/platform/accesslist.h"

#include "framework/platform/fileobject_linux_p.h"

#include <acl/libacl.h>
#include <cerrno>
#include <fstream>
#include <grp.h>
#include <map>
#include <optional>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

constexpr std::uint8_t BOTH_INHERIT = ObjectInheritAce | ContainerInheritAce;
// splitList refuses any entry with a flag bit outside this set.
constexpr std::uint8_t KNOWN_FLAGS = BOTH_INHERIT | NoPropagateInheritAce | InheritOnlyAce;
constexpr std::uint64_t UNIX_AUTHORITY = 22; // S-1-22-1-uid, S-1-22-2-gid
// The rwx bits of one POSIX class. They match the positions that umaskedClassBits shifts the umask
// down to.
constexpr unsigned READ = 4, WRITE = 2, EXECUTE = 1;

// sidOf returns these identifiers and principalOf compares against them by value, so the class
// entries round-trip exactly.
const Sid creatorOwnerSid { 1, 3, { 0 } };
const Sid creatorGroupSid { 1, 3, { 1 } };
const Sid everyoneSid { 1, 1, { 0 } };
const Sid usersSid { 1, 5, { 32, 545 } };

// A POSIX ACL entry's tag and qualifier; the map order is the one ACLs are listed in.
using Principal = std::pair<acl_tag_t, unsigned>;
using Permissions = std::map<Principal, unsigned>;

std::optional<gid_t> usersGroupId()
{
    // A non-zero return, including a buffer too small for the entry, and a missing group both give
    // nullopt. In that case gid-based entries map to S-1-22-2-gid and Users maps to nothing.
    std::vector<char> buffer(16384);
    group entry {};
    group *found = nullptr;
    if (getgrnam_r("users", &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

class Acl
{
public:
    // Owns the acl_t and frees it once. ref() lets acl_init and acl_create_entry replace the
    // pointer in place, which is why copying is deleted.
    explicit Acl(acl_t acl = nullptr)
        : m_acl(acl)
    { }
    ~Acl()
    {
        if (m_acl)
            acl_free(m_acl);
    }
    Acl(const Acl &) = delete;
    Acl &operator=(const Acl &) = delete;
    acl_t get() const { return m_acl; }
    acl_t *ref() { return &m_acl; }

private:
    acl_t m_acl;
};

// A permset that cannot be fetched counts as no rights. acl_get_perm's error result of -1 also
// counts as the right being absent.
unsigned permissionBits(acl_entry_t entry)
{
    acl_permset_t set;
    if (acl_get_permset(entry, &set) != 0)
        return 0;
    return (acl_get_perm(set, ACL_READ) == 1 ? READ : 0) | (acl_get_perm(set, ACL_WRITE) == 1 ? WRITE : 0)
        | (acl_get_perm(set, ACL_EXECUTE) == 1 ? EXECUTE : 0);
}

// Only named user and group entries carry an id. The three class entries get 0, so each maps to a
// single principal per tag.
unsigned qualifierOf(acl_entry_t entry, acl_tag_t tag)
{
    if (tag != ACL_USER && tag != ACL_GROUP)
        return 0;
    // libacl returns an allocated copy of the id, which is freed once it has been read.
    void *qualifier = acl_get_qualifier(entry);
    if (!qualifier)
        return 0;
    const unsigned id = tag == ACL_USER ? *static_cast<uid_t *>(qualifier) : *static_cast<gid_t *>(qualifier);
    acl_free(qualifier);
    return id;
}

// The entries with the permissions they actually grant: the mask limits the group class.
std::vector<std::pair<Principal, unsigned>> effectiveEntries(acl_t acl)
{
    std::vector<std::pair<Principal, unsigned>> entries;
    std::optional<unsigned> mask;
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0)
            continue;
        if (tag == ACL_MASK)
            mask = permissionBits(entry);
        else
            entries.push_back({ { tag, qualifierOf(entry, tag) }, permissionBits(entry) });
    }
    // The mask is applied after the loop because the mask entry may be listed after the entries it
    // limits. For example, a named user with rwx (7) under a mask of r-x (5) yields 5. Owner and
    // other are outside the group class and keep their bits, and with no mask entry every entry
    // keeps its bits.
    for (auto &[principal, bits] : entries) {
        if (mask && principal.first != ACL_USER_OBJ && principal.first != ACL_OTHER)
            bits &= *mask;
    }
    return entries;
}

// For example, ACL_USER 1000 gives S-1-22-1-1000. A named group gives Users when its gid is the
// users group's gid, otherwise S-1-22-2-gid.
Sid sidOf(const Principal &principal, std::optional<gid_t> usersGid)
{
    switch (principal.first) {
    case ACL_USER_OBJ:
        return creatorOwnerSid;
    case ACL_GROUP_OBJ:
        return creatorGroupSid;
    case ACL_OTHER:
        return everyoneSid;
    case ACL_USER:
        return Sid { 1, UNIX_AUTHORITY, { 1, principal.second } };
    default:
        if (usersGid && principal.second == *usersGid)
            return usersSid;
        return Sid { 1, UNIX_AUTHORITY, { 2, principal.second } };
    }
}

// The inverse of sidOf. Any other identifier, or Users where no users group exists, yields
// nullopt, and splitList then fails with ErrorNoneMapped.
std::optional<Principal> principalOf(const Sid &sid, std::optional<gid_t> usersGid)
{
    if (sid == creatorOwnerSid)
        return Principal { ACL_USER_OBJ, 0 };
    if (sid == creatorGroupSid)
        return Principal { ACL_GROUP_OBJ, 0 };
    if (sid == everyoneSid)
        return Principal { ACL_OTHER, 0 };
    if (sid == usersSid) {
        if (!usersGid)
            return std::nullopt;
        return Principal { ACL_GROUP, *usersGid };
    }
    if (sid.revision == 1 && sid.authority == UNIX_AUTHORITY && sid.subAuthorities.size() == 2) {
        if (sid.subAuthorities[0] == 1)
            return Principal { ACL_USER, sid.subAuthorities[1] };
        if (sid.subAuthorities[0] == 2)
            return Principal { ACL_GROUP, sid.subAuthorities[1] };
    }
    return std::nullopt;
}

// Full rwx becomes FileAllAccess rather than the union of the three generic rights. For example,
// r-x gives FileGenericRead | FileGenericExecute.
std::uint32_t maskOf(unsigned bits)
{
    if (bits == (READ | WRITE | EXECUTE))
        return FileAllAccess;
    return (bits & READ ? FileGenericRead : 0) | (bits & WRITE ? FileGenericWrite : 0)
        | (bits & EXECUTE ? FileGenericExecute : 0);
}

// A specific bit, its generic right or GenericAll grants the POSIX bit. FileGenericRead,
// FileGenericWrite and FileGenericExecute each contain their specific bit, and FileAllAccess
// contains all three, so masks from maskOf round-trip. For example, FileAllAccess gives 7.
unsigned bitsOf(std::uint32_t mask)
{
    const auto has = [mask](std::uint32_t bits) { return (mask & (bits | GenericAll)) != 0; };
    return (has(FileReadData | GenericRead) ? READ : 0) | (has(FileWriteData | GenericWrite) ? WRITE : 0)
        | (has(FileExecute | GenericExecute) ? EXECUTE : 0);
}

// An entry in both the access and the default ACL with the same rights is one inheritable
// entry; what stands only in the default ACL is inherit-only.
AccessList toAccessList(acl_t access, acl_t defaults, std::optional<gid_t> usersGid)
{
    auto inheritable = defaults ? effectiveEntries(defaults) : std::vector<std::pair<Principal, unsigned>>();
    // Marks default entries already paired, so that each default entry joins at most one access
    // entry.
    std::vector<bool> merged(inheritable.size(), false);
    AccessList list;
    for (const auto &[principal, bits] : effectiveEntries(access)) {
        std::uint8_t flags = 0;
        for (size_t i = 0; i < inheritable.size(); ++i) {
            // A pair needs the same principal and the same effective bits. For example, owner rwx
            // in both ACLs becomes one entry with both inherit flags. Owner rwx in the access ACL
            // with r-x in the default ACL stays as two entries, the second inherit-only.
            if (!merged[i] && inheritable[i].first == principal && inheritable[i].second == bits) {
                merged[i] = true;
                flags = BOTH_INHERIT;
                break;
            }
        }
        list.push_back({ sidOf(principal, usersGid), AccessAllowedAceType, flags, maskOf(bits), false });
    }
    for (size_t i = 0; i < inheritable.size(); ++i) {
        if (!merged[i])
            list.push_back({ sidOf(inheritable[i].first, usersGid), AccessAllowedAceType,
                             BOTH_INHERIT | InheritOnlyAce, maskOf(inheritable[i].second), false });
    }
    return list;
}

// Splits the list into the access and the default ACL; several allow entries of one
// principal add up, as they do on Windows.
std::uint32_t splitList(const AccessList &list, bool directory, std::optional<gid_t> usersGid,
                        Permissions &access, Permissions &defaults)
{
    for (const AccessEntry &entry : list) {
        // Deny entries, unknown flags and no-propagate cannot be expressed. The whole list is
        // refused before anything is built.
        if (entry.type != AccessAllowedAceType || (entry.flags & ~KNOWN_FLAGS)
            || (entry.flags & NoPropagateInheritAce))
            return ErrorNotSupported;
        const std::optional<Principal> principal = principalOf(entry.sid, usersGid);
        if (!principal)
            return ErrorNoneMapped;
        const std::uint8_t inherit = entry.flags & BOTH_INHERIT;
        const bool inheritOnly = entry.flags & InheritOnlyAce;
        // On a directory, one-sided inheritance and inherit-only without inheritance are refused.
        // On a file these flags are not checked.
        if (directory && ((inherit != 0 && inherit != BOTH_INHERIT) || (inheritOnly && inherit == 0)))
            return ErrorNotSupported;
        // Inheritance means nothing on a file, as on Windows.
        if (!inheritOnly)
            access[*principal] |= bitsOf(entry.mask);
        // An entry with both inherit flags and no InheritOnlyAce adds its bits to both maps. For
        // example, Users with FileGenericRead | FileGenericExecute adds r-x to each.
        if (directory && inherit)
            defaults[*principal] |= bitsOf(entry.mask);
    }
    return ErrorSuccess;
}

// Permissions are cleared first so only the requested bits end up set. Any failing libacl call is
// reported by the caller as ErrorInvalidAcl.
bool addEntry(acl_t *acl, const Principal &principal, unsigned bits)
{
    acl_entry_t entry;
    acl_permset_t set;
    if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, principal.first) != 0
        || acl_get_permset(entry, &set) != 0 || acl_clear_perms(set) != 0)
        return false;
    if (principal.first == ACL_USER || principal.first == ACL_GROUP) {
        const id_t id = principal.second;
        if (acl_set_qualifier(entry, &id) != 0)
            return false;
    }
    return (!(bits & READ) || acl_add_perm(set, ACL_READ) == 0)
        && (!(bits & WRITE) || acl_add_perm(set, ACL_WRITE) == 0)
        && (!(bits & EXECUTE) || acl_add_perm(set, ACL_EXECUTE) == 0);
}

// The process's umask, read without changing it (umask() can only be read by setting it,
// which would race with threads creating files).
mode_t processUmask()
{
    // The Umask line is octal, for example "Umask:\t0022", and is parsed base 8 to 022.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    // Only when no Umask line is found does it fall back to setting a mask and restoring it.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The class bits a new file gets from its mode without a default ACL: the access ACL's bits
// less the umask's bits for that class.
unsigned umaskedClassBits(acl_tag_t tag, unsigned bits, mode_t mask)
{
    // With umask 022 the owner keeps 7, because (022 >> 6) & 07 is 0. The group drops write,
    // because (022 >> 3) & 07 is 2, so 7 becomes 5. Other becomes 5 the same way.
    const unsigned shift = tag == ACL_USER_OBJ ? 6 : tag == ACL_GROUP_OBJ ? 3 : 0;
    return bits & ~((mask >> shift) & 07);
}

// A missing class entry grants nothing, as a missing entry does on Windows; a default ACL
// without class entries gives them what the umask would have left of the access ACL's.
std::uint32_t buildAcl(Permissions permissions, const Permissions *classSource, Acl &acl)
{
    bool named = false;
    // The umask is read only when building a default ACL. An access ACL fills its missing classes
    // with no rights.
    const mode_t mask = classSource ? processUmask() : 0;
    for (acl_tag_t tag : { ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER }) {
        const Principal principal { tag, 0 };
        if (permissions.count(principal))
            continue;
        // permissions is taken by value, so filling it here leaves the caller's accessPermissions
        // unchanged. A class missing from that map counts as 0 before the umask is applied.
        const unsigned source = classSource && classSource->count(principal) ? classSource->at(principal) : 0;
        permissions[principal] = classSource ? umaskedClassBits(tag, source, mask) : 0;
    }
    *acl.ref() = acl_init(static_cast<int>(permissions.size()) + 1);
    if (!acl.get())
        return errorFromErrno(errno);
    for (const auto &[principal, bits] : permissions) {
        named = named || principal.first == ACL_USER || principal.first == ACL_GROUP;
        if (!addEntry(acl.ref(), principal, bits))
            return ErrorInvalidAcl;
    }
    // acl_valid rejects named entries without a mask. acl_calc_mask sets the mask to the union of
    // the group-class bits, so it limits none of the bits written here.
    if (named && acl_calc_mask(acl.ref()) != 0)
        return ErrorInvalidAcl;
    return acl_valid(acl.get()) == 0 ? ErrorSuccess : ErrorInvalidAcl;
}

class LinuxAccessListStore : public AccessListStore
{
public:
    using AccessListStore::readAccessList;
    using AccessListStore::writeAccessList;

    std::uint32_t readAccessList(const FileObject &object, AccessList &list) override
    {
        if (!object.isOpen())
            return ErrorInvalidHandle;
        const bool directory = object.type() == FileObjectType::Directory;
        const std::string path = descriptorPath(object);
        Acl access(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
        if (!access.get())
            return errorFromErrno(errno);
        // A file has no default ACL, so defaults stays null and toAccessList yields only access
        // entries.
        Acl defaults(directory ? acl_get_file(path.c_str(), ACL_TYPE_DEFAULT) : nullptr);
        if (directory && !defaults.get())
            return errorFromErrno(errno);
        list = toAccessList(access.get(), defaults.get(), usersGroupId());
        return ErrorSuccess;
    }

    std::uint32_t writeAccessList(const FileObject &object, const AccessList &list) override
    {
        if (!object.isOpen())
            return ErrorInvalidHandle;
        const bool directory = object.type() == FileObjectType::Directory;
        Permissions accessPermissions, defaultPermissions;
        if (const std::uint32_t error
            = splitList(list, directory, usersGroupId(), accessPermissions, defaultPermissions))
            return error;
        Acl access, defaults;
        if (const std::uint32_t error = buildAcl(accessPermissions, nullptr, access))
            return error;
        // With no inheritable entries defaults stays null, and store then deletes any default ACL
        // the directory had.
        if (!defaultPermissions.empty()) {
            if (const std::uint32_t error = buildAcl(defaultPermissions, &accessPermissions, defaults))
                return error;
        }
        // Both ACLs are built and validated before store sets anything, so a refused or invalid
        // list changes nothing on disk.
        return store(descriptorPath(object), directory, access, defaults);
    }

    // Only an effective uid of 0 counts as admin.
    bool isUserAnAdmin() override { return geteuid() == 0; }

private:
    // path is the descriptor's /proc entry: the object opened, whatever its name is now.
    static std::uint32_t store(const std::string &path, bool directory, const Acl &access,
                               const Acl &defaults)
    {
        // The access ACL is set first. For a file that is the only step.
        if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, access.get()) != 0)
            return errorFromErrno(errno);
        if (!directory)
            return ErrorSuccess;
        const int result = defaults.get() ? acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, defaults.get())
                                          : acl_delete_def_file(path.c_str());
        return result == 0 ? ErrorSuccess : errorFromErrno(errno);
    }
};

} // namespace

// Each call returns a new store. accessListStore keeps the one in use.
std::unique_ptr<AccessListStore> createSystemAccessListStore()
{
    return std::make_unique<LinuxAccessListStore>();
}

} // namespace Platform
