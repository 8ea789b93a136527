/*
 * Checks and edits Windows-style access lists for the built-in Users group, whose sid is built
 * from fixed authority and sub-authority values. canonicalRank gives each entry a rank, and a
 * stable sort on that rank puts explicit entries before inherited ones and deny before allow,
 * keeping the given order among equals.
 */
#include "framework/core/accessrights.h"

#include <algorithm>

namespace AccessRights {

namespace {

constexpr std::uint64_t NT_AUTHORITY = 5;
constexpr std::uint32_t BUILTIN_DOMAIN_RID = 32;
constexpr std::uint32_t ALIAS_RID_USERS = 545;

// Rank 0 is explicit deny, 1 explicit allow, 2 inherited deny and 3 inherited allow; any type
// other than AccessDeniedAceType counts as allow, so an inherited allow scores 2 + 1 = 3.
int canonicalRank(const Platform::AccessEntry &entry)
{
    const bool allow = entry.type != Platform::AccessDeniedAceType;
    return (entry.inherited ? 2 : 0) + (allow ? 1 : 0);
}

} // namespace

Platform::Sid usersSid()
{
    // Revision 1, authority 5, then sub-authorities 32 and 545, giving S-1-5-32-545.
    return Platform::Sid { 1, NT_AUTHORITY, { BUILTIN_DOMAIN_RID, ALIAS_RID_USERS } };
}

bool usersHaveFullAccess(const Platform::AccessList &list)
{
    const Platform::Sid users = usersSid();
    return std::any_of(list.begin(), list.end(), [&users](const Platform::AccessEntry &entry) {
        return entry.sid == users && (entry.mask & Platform::FileAllAccess) == Platform::FileAllAccess;
    });
}

Platform::AccessList withUsersFullAccess(const Platform::AccessList &list)
{
    const Platform::Sid users = usersSid();
    Platform::AccessList result;
    std::copy_if(list.begin(), list.end(), std::back_inserter(result),
                 [&users](const Platform::AccessEntry &entry) {
                     // An entry with an invalid sid is always kept; a valid Users entry is dropped
                     // whatever its type or mask.
                     return !(entry.sid.isValid() && entry.sid == users);
                 });
    // Explicit (not inherited) and allowed, so the sort puts it after the explicit denies and
    // before every inherited entry.
    result.push_back({ users, Platform::AccessAllowedAceType,
                       Platform::ObjectInheritAce | Platform::ContainerInheritAce, Platform::FileAllAccess,
                       false });
    sortCanonically(result);
    return result;
}

void sortCanonically(Platform::AccessList &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const Platform::AccessEntry &a, const Platform::AccessEntry &b) {
                         return canonicalRank(a) < canonicalRank(b);
                     });
}

} // namespace AccessRights
