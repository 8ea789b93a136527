#pragma once

#include "framework/platform/busserver.h"

#include <windows.h>

namespace Platform {

// The user a listener of the TCP table counts as: the local system account's where its process is the
// one the service manager runs as the installation's bus daemon (busService, 0 when none runs), else
// the user of its process; unknown for pid 0, which names no process.
UserIdentity userOfListener(DWORD pid, DWORD busService);

} // namespace Platform
