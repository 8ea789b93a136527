#pragma once

#include <cstddef>

namespace Platform {

// Readies the process heap for the given number of bytes in a few large blocks, backed by large
// memory pages where the system offers them: fresh memory is then paid for in a few faults
// instead of one per small page. Best effort; false when nothing was prepared.
bool reserveLargeBlockHeap(std::size_t bytes);

// Makes the threads started from here on allocate from the heap of the main thread, the one that
// reserveLargeBlockHeap prepares, instead of heaps of their own. False when it could not.
bool shareHeapWithNewThreads();

// Hands back to the system the whole pages within size bytes from data, whose contents the caller
// no longer needs; the memory stays the caller's, but what its pages hold when touched again is
// undefined (zeros on Linux, anything on Windows). Best effort; false when no page was handed back.
bool discardPages(void *data, std::size_t size);

} // namespace Platform
