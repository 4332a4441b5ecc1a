// This machine's floors for the Python benchmarks (bench/peers/), as a small
// library that ctypes loads: the all-core memory floor (read X, write a fresh
// Y, on several threads at once) and the rate of unfused multiply-add pairs.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "machine_floors.h"

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// A fresh mapping as the host makes a large result block: on a 2 MiB
// boundary, advised for transparent huge pages, untouched.
unsigned char* freshBlock(std::size_t bytes, void** base, std::size_t* span) {
    *span = bytes + kHugePage;
    void* p = mmap(nullptr, *span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    *base = p;
    const auto start = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<unsigned char*>(start);
}

}  // namespace

extern "C" {

// Nanoseconds to copy `bytes` from x into a fresh block on `threads`
// threads, each its own contiguous share (whole cache lines), the block's
// page faults included; the threads are started before the clock and the
// block's release comes after it. The best of `rounds`.
__attribute__((visibility("default"))) double pilquayBenchFreshCopyNs(const void* x,
                                                                       std::size_t bytes,
                                                                       int threads, int rounds) {
    if (threads < 1) threads = 1;
    double best = 1e300;
    const auto* from = static_cast<const unsigned char*>(x);
    for (int round = 0; round < rounds; ++round) {
        void* base = nullptr;
        std::size_t span = 0;
        unsigned char* to = freshBlock(bytes, &base, &span);
        if (to == nullptr) return 0.0;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        for (int k = 0; k < threads; ++k) {
            pool.emplace_back([&, k] {
                const std::size_t lines = (bytes + 63) / 64;
                const std::size_t b0 = std::min(bytes, lines * k / threads * 64);
                const std::size_t b1 = std::min(bytes, lines * (k + 1) / threads * 64);
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) {
                }
                // Shares of whole cache lines, so of whole doubles.
                copyDoubles(reinterpret_cast<double*>(to + b0),
                            reinterpret_cast<const double*>(from + b0), (b1 - b0) / 8);
            });
        }
        while (ready.load() < threads) {
        }
        const auto start = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        for (auto& t : pool) t.join();
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        munmap(base, span);
        best = std::min(best, ns);
    }
    return best;
}

// Unfused multiply-add pairs per nanosecond on one core, the widest
// instruction set this processor runs.
__attribute__((visibility("default"))) double pilquayBenchPairsPerNs(void) {
    const char* widest = nullptr;
    return mulAddPairsPerNs(&widest);
}

}  // extern "C"
