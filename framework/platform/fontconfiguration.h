#pragma once

namespace Platform {

// Hands the toolkit an empty font configuration to release at exit, where its teardown would
// otherwise load and scan the whole system configuration just to free it (the slowest step of a
// screen capture's exit). Call only when nothing will draw text any more.
void releaseUnusedFontConfiguration();

} // namespace Platform
