#include "framework/platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace Platform {

namespace {

// The largest block glibc will take from the heap rather than from a mapping of its own.
constexpr std::size_t largestHeapBlock = 32u * 1024 * 1024 - 4096;
constexpr std::uintptr_t largePage = 2u * 1024 * 1024;

} // namespace

bool reserveLargeBlockHeap(std::size_t bytes)
{
    if (bytes == 0 || bytes > std::size_t(std::numeric_limits<int>::max()) - largePage)
        return false;
    // Blocks up to the limit come from the heap, and what is freed stays there for the next one.
    if (!mallopt(M_MMAP_THRESHOLD, int(largestHeapBlock))
        || !mallopt(M_TRIM_THRESHOLD, int(bytes + largePage)) || !mallopt(M_TOP_PAD, int(largePage)))
        return false;
    std::vector<void *> blocks;
    for (std::size_t reserved = 0; reserved < bytes; reserved += largestHeapBlock)
        blocks.push_back(std::malloc(largestHeapBlock));
    bool advised = false;
    if (!blocks.empty() && blocks.front() && blocks.back()) {
        // The blocks lie one after the other at the top of the heap; none of their pages is touched.
        const auto first
            = (reinterpret_cast<std::uintptr_t>(blocks.front()) + largePage - 1) & ~(largePage - 1);
        const auto last
            = (reinterpret_cast<std::uintptr_t>(blocks.back()) + largestHeapBlock) & ~(largePage - 1);
        advised = last > first && madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE) == 0;
    }
    for (void *block : blocks)
        std::free(block);
    return advised;
}

} // namespace Platform
