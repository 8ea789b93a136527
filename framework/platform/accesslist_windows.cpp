#include "framework/platform/accesslist.h"
#include "framework/platform/win32_p.h"

#include <aclapi.h>
#include <shlobj.h>

#include <vector>

namespace Platform {

namespace {

constexpr std::uint8_t WIN32_INHERITED_ACE = 0x10;

Sid sidOf(PSID native)
{
    Sid sid;
    sid.revision = static_cast<const SID *>(native)->Revision;
    const SID_IDENTIFIER_AUTHORITY *authority = GetSidIdentifierAuthority(native);
    sid.authority = 0;
    for (BYTE byte : authority->Value)
        sid.authority = (sid.authority << 8) | byte;
    const UCHAR count = *GetSidSubAuthorityCount(native);
    for (UCHAR i = 0; i < count; ++i)
        sid.subAuthorities.push_back(*GetSidSubAuthority(native, i));
    return sid;
}

// The identifier in the system's binary form; empty when it is not a valid one.
std::vector<BYTE> nativeSid(const Sid &sid)
{
    if (!sid.isValid() || sid.authority >> 48)
        return {};
    SID_IDENTIFIER_AUTHORITY authority;
    for (int i = 0; i < 6; ++i)
        authority.Value[i] = BYTE(sid.authority >> (8 * (5 - i)));
    const auto count = BYTE(sid.subAuthorities.size());
    std::vector<BYTE> buffer(GetSidLengthRequired(count));
    if (!InitializeSid(buffer.data(), &authority, count))
        return {};
    for (BYTE i = 0; i < count; ++i)
        *GetSidSubAuthority(buffer.data(), i) = sid.subAuthorities[i];
    return buffer;
}

// Allowed and denied entries share one layout: header, mask, then the identifier.
std::uint32_t entryOf(const ACE_HEADER *header, AccessEntry &entry)
{
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
        return ERROR_NOT_SUPPORTED;
    const auto *ace = reinterpret_cast<const ACCESS_ALLOWED_ACE *>(header);
    entry.sid = sidOf(const_cast<DWORD *>(&ace->SidStart));
    entry.type = header->AceType;
    entry.flags = header->AceFlags & ~WIN32_INHERITED_ACE;
    entry.mask = ace->Mask;
    entry.inherited = header->AceFlags & WIN32_INHERITED_ACE;
    return ERROR_SUCCESS;
}

// Entries the model cannot carry (object and callback entries) are refused rather than dropped, so
// that a list read here is never written back with less in it.
std::uint32_t toAccessList(const ACL *acl, AccessList &list)
{
    AccessList entries;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(const_cast<ACL *>(acl), i, &ace))
            return GetLastError();
        AccessEntry entry;
        if (const std::uint32_t error = entryOf(static_cast<const ACE_HEADER *>(ace), entry))
            return error;
        entries.push_back(entry);
    }
    list = entries;
    return ERROR_SUCCESS;
}

// A list without entries denies everyone; no list at all allows everyone everything.
AccessList everyoneAllowed()
{
    AccessEntry entry;
    entry.sid = Sid { 1, 1, { 0 } };
    entry.flags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    entry.mask = FILE_ALL_ACCESS;
    return { entry };
}

// Built entry by entry, in the caller's order: the list's order and every entry of one identifier
// stay as they are, which merging trustee by trustee would not keep.
std::uint32_t buildAcl(const AccessList &list, std::vector<BYTE> &buffer)
{
    std::vector<std::vector<BYTE>> sids;
    DWORD size = sizeof(ACL);
    for (const AccessEntry &entry : list) {
        if (entry.type != ACCESS_ALLOWED_ACE_TYPE && entry.type != ACCESS_DENIED_ACE_TYPE)
            return ERROR_NOT_SUPPORTED;
        sids.push_back(nativeSid(entry.sid));
        if (sids.back().empty())
            return ERROR_INVALID_PARAMETER;
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + DWORD(sids.back().size());
    }
    buffer.assign(size, 0);
    auto *acl = reinterpret_cast<ACL *>(buffer.data());
    if (!InitializeAcl(acl, size, ACL_REVISION))
        return GetLastError();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const AccessEntry &entry = list[i];
        const DWORD flags = entry.flags | (entry.inherited ? WIN32_INHERITED_ACE : 0);
        const BOOL added = entry.type == ACCESS_ALLOWED_ACE_TYPE
            ? AddAccessAllowedAceEx(acl, ACL_REVISION, flags, entry.mask, sids[i].data())
            : AddAccessDeniedAceEx(acl, ACL_REVISION, flags, entry.mask, sids[i].data());
        if (!added)
            return GetLastError();
    }
    return ERROR_SUCCESS;
}

class SystemAccessListStore : public AccessListStore
{
public:
    using AccessListStore::readAccessList;
    using AccessListStore::writeAccessList;

    // On the handle opened without following a reparse point, never on a name looked up again.
    std::uint32_t readAccessList(const FileObject &object, AccessList &list) override
    {
        if (!object.isOpen())
            return ERROR_INVALID_HANDLE;
        ACL *acl = nullptr;
        Win32::LocalMemory descriptor;
        const DWORD error = GetSecurityInfo(reinterpret_cast<HANDLE>(object.handle()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                                            descriptor.descriptor());
        if (error != ERROR_SUCCESS)
            return error;
        if (!acl) {
            list = everyoneAllowed();
            return ERROR_SUCCESS;
        }
        return toAccessList(acl, list);
    }

    std::uint32_t writeAccessList(const FileObject &object, const AccessList &list) override
    {
        if (!object.isOpen())
            return ERROR_INVALID_HANDLE;
        if (isForeignObject(object))
            return ERROR_CANT_ACCESS_FILE;
        std::vector<BYTE> acl;
        if (const std::uint32_t error = buildAcl(list, acl))
            return error;
        return SetSecurityInfo(reinterpret_cast<HANDLE>(object.handle()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               reinterpret_cast<ACL *>(acl.data()), nullptr);
    }

    bool isUserAnAdmin() override { return IsUserAnAdmin(); }
};

} // namespace

std::unique_ptr<AccessListStore> createSystemAccessListStore()
{
    return std::make_unique<SystemAccessListStore>();
}

} // namespace Platform
