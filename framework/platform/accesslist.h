#pragma once

#include "framework/platform/fileobject.h"
#include "framework/platform/lasterror.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Access-entry types.
constexpr std::uint8_t AccessAllowedAceType = 0;
constexpr std::uint8_t AccessDeniedAceType = 1;

// Access-entry flags (INHERITED_ACE is carried as AccessEntry::inherited).
constexpr std::uint8_t ObjectInheritAce = 0x1;
constexpr std::uint8_t ContainerInheritAce = 0x2;
constexpr std::uint8_t NoPropagateInheritAce = 0x4;
constexpr std::uint8_t InheritOnlyAce = 0x8;

// Access-mask bits.
constexpr std::uint32_t FileReadData = 0x0001;
constexpr std::uint32_t FileWriteData = 0x0002;
constexpr std::uint32_t FileExecute = 0x0020;
constexpr std::uint32_t FileGenericRead = 0x120089;
constexpr std::uint32_t FileGenericWrite = 0x120116;
constexpr std::uint32_t FileGenericExecute = 0x1200A0;
constexpr std::uint32_t FileAllAccess = 0x1F01FF;
constexpr std::uint32_t GenericAll = 0x10000000;
constexpr std::uint32_t GenericExecute = 0x20000000;
constexpr std::uint32_t GenericWrite = 0x40000000;
constexpr std::uint32_t GenericRead = 0x80000000;

// A security identifier: S-revision-authority-subAuthority...
struct Sid
{
    std::uint8_t revision = 1;
    std::uint64_t authority = 0; // 48 bits
    std::vector<std::uint32_t> subAuthorities;

    bool isValid() const { return revision == 1 && subAuthorities.size() <= 15; }
    bool operator==(const Sid &other) const
    {
        return revision == other.revision && authority == other.authority
            && subAuthorities == other.subAuthorities;
    }
    bool operator!=(const Sid &other) const { return !(*this == other); }
};

struct AccessEntry
{
    Sid sid;
    std::uint8_t type = AccessAllowedAceType;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    bool inherited = false;

    bool operator==(const AccessEntry &other) const
    {
        return sid == other.sid && type == other.type && flags == other.flags && mask == other.mask
            && inherited == other.inherited;
    }
};

using AccessList = std::vector<AccessEntry>;

// Reads and writes the discretionary access list of a file object.
//
// Linux: POSIX ACLs. The owner, owning-group and other classes are CREATOR OWNER (S-1-3-0),
// CREATOR GROUP (S-1-3-1) and Everyone (S-1-1-0); the local group "users" is Users
// (S-1-5-32-545); other users and groups are S-1-22-1-uid and S-1-22-2-gid. rwx reads as
// FileAllAccess, and r, w and x as the generic file rights. A directory's default ACL holds
// the entries with both inheritance flags. Lists the ACL model cannot hold (deny entries,
// unmapped identifiers, one-sided inheritance) are refused and nothing is written. POSIX ACLs
// do not record where an entry came from: entries read are never inherited, and inherited
// entries are written like explicit ones. Where a directory's list has inheritable entries but
// none for the owner, group and other classes, the default ACL gives those classes what a new
// file would get without it: the access ACL's bits less the process's umask. An ACL mask that
// limits entries is folded into their bits, so that no entry gains rights when the mask grows.
//
// The store works on an object opened once (openFileObject), never on a name looked up again;
// the calls by name open the object under it without following a link and fail for a link.
class AccessListStore
{
public:
    virtual ~AccessListStore() = default;

    virtual std::uint32_t readAccessList(const FileObject &object, AccessList &list) = 0;
    virtual std::uint32_t writeAccessList(const FileObject &object, const AccessList &list) = 0;
    virtual bool isUserAnAdmin() = 0;

    std::uint32_t readAccessList(const std::string &path, AccessList &list);
    std::uint32_t writeAccessList(const std::string &path, const AccessList &list);
};

std::unique_ptr<AccessListStore> createSystemAccessListStore();

// The store in use: the system's, unless a test installed another; null restores the system's.
AccessListStore &accessListStore();
void setAccessListStore(std::unique_ptr<AccessListStore> store);

} // namespace Platform
