#include "machine_floors.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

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

// A fresh anonymous mapping of the given size, or null.
double* freshPages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<double*>(p);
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
double bestOfRounds(std::size_t bytes, Pass pass) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        double* to = freshPages(bytes);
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
    std::vector<double> from(count, 1.0);
    return bestOfRounds(bytes, [&](double* to) { copyDoubles(to, from.data(), count); });
}

double freshWriteNsPerByte(std::size_t bytes) {
    const std::size_t count = bytes / sizeof(double);
    const double ns = bestOfRounds(bytes, [&](double* to) {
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
