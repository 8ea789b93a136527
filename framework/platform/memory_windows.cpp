#include "framework/platform/memory.h"

#include <windows.h>

#include <cstdint>

namespace Platform {

// The Windows heap hands blocks of this size straight to the virtual-memory manager and back on free,
// and large pages need a privilege the tools do not hold: there is nothing to prepare.
bool reserveLargeBlockHeap(std::size_t) { return false; }

// Every thread allocates from the process heap already.
bool shareHeapWithNewThreads() { return true; }

// Large blocks are committed memory of their own. Reset pages are no longer written to the paging
// file, and unlocking pages that were never locked takes them out of the working set (the call then
// reports that they were not locked).
bool discardPages(void *data, std::size_t size)
{
    SYSTEM_INFO system {};
    GetSystemInfo(&system);
    const auto page = std::uintptr_t(system.dwPageSize);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + size) & ~(page - 1);
    if (last <= first)
        return false;
    void *const pages = reinterpret_cast<void *>(first);
    if (!VirtualAlloc(pages, last - first, MEM_RESET, PAGE_READWRITE))
        return false;
    VirtualUnlock(pages, last - first);
    return true;
}

} // namespace Platform
