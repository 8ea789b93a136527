#include "framework/platform/fontconfiguration.h"

#include <fontconfig/fontconfig.h>

namespace Platform {

void releaseUnusedFontConfiguration()
{
    FcConfig *empty = FcConfigCreate();
    if (!empty)
        return;
    // The current configuration now holds the only other reference; the toolkit drops it.
    FcConfigSetCurrent(empty);
    FcConfigDestroy(empty);
}

} // namespace Platform
