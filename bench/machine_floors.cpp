#include "machine_floors.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>

double addLatencyNs() {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        double a = 1.0;
        const double b = 0x1p-60;
        const long adds = 20000000;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < adds; i += 4) {
            // Each add waits for the one before it; the empty asm keeps the
            // compiler from folding or vectorising the chain.
            a = a + b;
            asm volatile("" : "+x"(a));
            a = a + b;
            asm volatile("" : "+x"(a));
            a = a + b;
            asm volatile("" : "+x"(a));
            a = a + b;
            asm volatile("" : "+x"(a));
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        if (ns / adds < best) best = ns / adds;
    }
    return best;
}

double mulAddPairsPerNs(const char** widest) {
    double best = mulAddPairsPerNsPortable();
    *widest = "portable (2 doubles)";
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        const double v = mulAddPairsPerNsAvx2();
        if (v > best) best = v, *widest = "avx2 (4 doubles)";
    }
    if (__builtin_cpu_supports("avx512f")) {
        const double v = mulAddPairsPerNsAvx512();
        if (v > best) best = v, *widest = "avx512f (8 doubles)";
    }
#endif
    return best;
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// A fresh anonymous mapping of the given size, or null, made as the host
// makes its large blocks: from 4 MiB on, starting on a 2 MiB boundary and
// advised for transparent huge pages (hugePages false: plain pages).
// munmap(p, bytes) gives it back.
double* freshPages(std::size_t bytes, bool hugePages) {
    const bool huge = hugePages && bytes >= (std::size_t(4) << 20);
    const std::size_t span = huge ? bytes + kHugePage : bytes;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!huge) return static_cast<double*>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (base + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
    if (start > base) munmap(p, start - base);
    const std::uintptr_t end = start + bytes;
    if (base + span > end) munmap(reinterpret_cast<void*>(end), base + span - end);
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<double*>(start);
}

// Plain loads and stores, 32 bytes per step, the kind of stores the kernels
// make (no streaming stores that would bypass the caches).
void copyDoubles(double* to, const double* from, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        double t[4];
        std::memcpy(t, from + i, sizeof t);
        asm volatile("" : : "r"(t) : "memory");
        std::memcpy(to + i, t, sizeof t);
    }
    for (; i < count; ++i) to[i] = from[i];
}

template <class Pass>
double bestOfRounds(std::size_t bytes, bool hugePages, Pass pass) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        double* to = freshPages(bytes, hugePages);
        if (to == nullptr) return 0.0;
        pass(to);
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        munmap(to, bytes);
        if (ns < best) best = ns;
    }
    return best;
}

}  // namespace

double freshCopyNs(std::size_t bytes) {
    if (bytes == 0) return 0.0;
    const std::size_t count = bytes / sizeof(double);
    // The source in pages like the host's operands, so that it costs what
    // reading X costs.
    double* from = freshPages(bytes, true);
    if (from == nullptr) return 0.0;
    for (std::size_t i = 0; i < count; ++i) from[i] = 1.0;
    const double ns = bestOfRounds(bytes, true, [&](double* to) { copyDoubles(to, from, count); });
    munmap(from, bytes);
    return ns;
}

double freshWriteNsPerByte(std::size_t bytes, bool hugePages) {
    const std::size_t count = bytes / sizeof(double);
    const double ns = bestOfRounds(bytes, hugePages, [&](double* to) {
        for (std::size_t i = 0; i + 4 <= count; i += 4) {
            to[i] = 0.5;
            asm volatile("" : : "r"(to) : "memory");
            to[i + 1] = 0.5;
            to[i + 2] = 0.5;
            to[i + 3] = 0.5;
        }
    });
    return ns / static_cast<double>(count * sizeof(double));
}
