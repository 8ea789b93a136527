#pragma once

#include "framework/platform/accesslist.h"

// The edits the framework makes on a Windows-style access list, independent of where the
// list is stored.
namespace AccessRights {

// The built-in group Users, S-1-5-32-545.
Platform::Sid usersSid();

// True at the first Users entry whose mask holds every bit of FileAllAccess; type and
// flags do not matter, inherited entries count.
bool usersHaveFullAccess(const Platform::AccessList &list);

// The list without any Users entry, plus one inheritable full-access entry for Users,
// in canonical order.
Platform::AccessList withUsersFullAccess(const Platform::AccessList &list);

// Explicit entries before inherited ones, deny before allow within each; otherwise stable.
void sortCanonically(Platform::AccessList &list);

} // namespace AccessRights
