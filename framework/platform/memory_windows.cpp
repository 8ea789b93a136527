#include "framework/platform/memory.h"

namespace Platform {

// The Windows heap hands blocks of this size straight to the virtual-memory manager and back on free,
// and large pages need a privilege the tools do not hold: there is nothing to prepare.
bool reserveLargeBlockHeap(std::size_t) { return false; }

// Every thread allocates from the process heap already.
bool shareHeapWithNewThreads() { return true; }

} // namespace Platform
