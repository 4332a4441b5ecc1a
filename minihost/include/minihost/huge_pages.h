#ifndef MINIHOST_HUGE_PAGES_H
#define MINIHOST_HUGE_PAGES_H

// Zero-filled mappings on 2 MiB boundaries, for the host's large blocks and
// a front's large results alike. From 4 MiB on a mapping pays for itself:
// the kernel's zero pages need no zero pass, huge pages fault a 2 MiB page
// at a time, and nothing is touched here, so the thread that first writes
// a page is the one that faults it in.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace minihost {

constexpr std::size_t kHugeMapMin = std::size_t(4) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// A mapping of at least `bytes`, its length (a multiple of 2 MiB) in
// *mappedBytes, advised for transparent huge pages; null when it cannot be
// mapped. Released with munmap(block, *mappedBytes).
inline void* mapHugeZeroed(std::size_t bytes, std::size_t* mappedBytes) {
    if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t span = length + kHugePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (base + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
    if (start > base) munmap(p, start - base);
    const std::uintptr_t end = start + length;
    if (base + span > end) munmap(reinterpret_cast<void*>(end), base + span - end);
    void* block = reinterpret_cast<void*>(start);
    madvise(block, length, MADV_HUGEPAGE);  // advice only: without THP it is ignored
    *mappedBytes = length;
    return block;
}

}  // namespace minihost

#endif
