#include "framework/platform/programs.h"

namespace Platform {

// The fixed executables exist on Windows as they are named; the caller's process start runs them.
ProgramCommand programFor(const std::string &windowsExecutable) { return { windowsExecutable, {} }; }

} // namespace Platform
