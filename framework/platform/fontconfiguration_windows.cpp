#include "framework/platform/fontconfiguration.h"

namespace Platform {

// The toolkit's Windows fonts come from the system's font service, which costs nothing at exit.
void releaseUnusedFontConfiguration() { }

} // namespace Platform
