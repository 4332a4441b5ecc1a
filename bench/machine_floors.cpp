#include "machine_floors.h"

#include <chrono>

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
