#include "tools/pictor/fontconfiguration.h"

#include <fontconfig/fontconfig.h>

namespace FontConfiguration {

void releaseUnused()
{
    FcConfig *empty = FcConfigCreate();
    if (!empty)
        return;
    // The current configuration now holds the only other reference; Qt drops it.
    FcConfigSetCurrent(empty);
    FcConfigDestroy(empty);
}

} // namespace FontConfiguration
