#pragma once

namespace FontConfiguration {

// Hands Qt an empty font configuration to release at exit. Qt's teardown otherwise loads and scans
// the whole system configuration just to free it, the slowest step of a capture's exit.
// Call only when nothing will draw text any more.
void releaseUnused();

} // namespace FontConfiguration
