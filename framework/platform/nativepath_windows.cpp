#include "framework/platform/nativepath.h"

namespace Platform {

// Layout paths are Windows paths already.
std::string nativePath(const std::string &layoutPath) { return layoutPath; }

} // namespace Platform
