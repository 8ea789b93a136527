#include "framework/platform/rootwindow.h"

namespace Platform {

// Not offered: the screens are grabbed one by one through Qt.
const char *rootWindowPlatformPlugin() { return ""; }

RootWindowPixels readRootWindow(int, int, int, int) { return RootWindowPixels(); }

} // namespace Platform
