#include "framework/platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace Platform {

namespace {

// The highest mmap threshold glibc accepts on 64-bit systems: blocks whose chunk (the request plus
// malloc's header) stays below it come from the heap.
constexpr std::size_t mmapThreshold = 32u * 1024 * 1024;
constexpr std::size_t largestHeapBlock = mmapThreshold - 4096;
constexpr std::uintptr_t largePage = 2u * 1024 * 1024;
// malloc's header before a block.
constexpr std::uintptr_t chunkHeader = 2 * sizeof(std::size_t);

std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t step) { return (value + step - 1) & ~(step - 1); }
std::uintptr_t roundDown(std::uintptr_t value, std::uintptr_t step) { return value & ~(step - 1); }

// The heap's free top, where the next blocks will be carved from.
std::uintptr_t heapTop() { return reinterpret_cast<std::uintptr_t>(sbrk(0)) - mallinfo2().keepcost; }

// Takes the rest of the large page that the heap's top has begun, so that the blocks after it start on
// a page of their own: one already touched in part can only be served in small pages. One large page
// more keeps the request above what the free lists hold, so that it is carved from the top. What it
// takes stays taken for the life of the process; it is never touched, so it costs no memory.
void skipToLargePage()
{
    const std::uintptr_t top = heapTop();
    const std::uintptr_t size = roundUp(top + chunkHeader, largePage) - chunkHeader - top + largePage;
    void *const skipped = std::malloc(size - sizeof(std::size_t));
    static_cast<void>(skipped);
}

bool tuneHeap(std::size_t bytes)
{
    return mallopt(M_MMAP_THRESHOLD, int(mmapThreshold))
        && mallopt(M_TRIM_THRESHOLD, int(bytes + 2 * largePage)) && mallopt(M_TOP_PAD, int(largePage))
        && shareHeapWithNewThreads();
}

} // namespace

// A thread gets its heap at its first allocation: with one heap allowed, it is the main thread's.
bool shareHeapWithNewThreads() { return mallopt(M_ARENA_MAX, 1) == 1; }

bool reserveLargeBlockHeap(std::size_t bytes)
{
    if (bytes == 0 || bytes > std::size_t(std::numeric_limits<int>::max()) - 2 * largePage)
        return false;
    if (!tuneHeap(bytes))
        return false;
    std::vector<void *> blocks;
    blocks.reserve((bytes + largestHeapBlock - 1) / largestHeapBlock);
    skipToLargePage();
    for (std::size_t reserved = 0; reserved < bytes; reserved += largestHeapBlock)
        blocks.push_back(std::malloc(std::min(largestHeapBlock, bytes - reserved)));
    bool advised = false;
    if (!blocks.empty() && blocks.front() && blocks.back()) {
        // The blocks lie one after the other at the top of the heap; of their memory only the headers
        // between them have been written.
        const auto first = roundUp(reinterpret_cast<std::uintptr_t>(blocks.front()), largePage);
        const auto last = roundDown(reinterpret_cast<std::uintptr_t>(sbrk(0)), largePage);
        advised = last > first && madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE) == 0;
    }
    // Last first: each joins the heap's free top at once, and no free-list entry is written into them.
    std::for_each(blocks.rbegin(), blocks.rend(), std::free);
    return advised;
}

bool discardPages(void *data, std::size_t size)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = roundUp(begin, page);
    const std::uintptr_t last = roundDown(begin + size, page);
    return last > first && madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED) == 0;
}

} // namespace Platform
