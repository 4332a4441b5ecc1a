#include "machine_floors.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench/pair_loops.h"

namespace {

// Nanoseconds per step of a chain of dependent steps, the best of five
// rounds; the empty asm in a step keeps the compiler from folding or
// vectorising the chain.
template <class Step>
double chainStepNs(long steps, Step step) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        double a = 1.0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < steps; i += 4) {
            a = step(a);
            a = step(a);
            a = step(a);
            a = step(a);
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        if (ns / steps < best) best = ns / steps;
    }
    return best;
}

}  // namespace

double addLatencyNs() {
    return chainStepNs(20000000, [](double a) {
        a = a + 0x1p-60;
        asm volatile("" : "+x"(a));
        return a;
    });
}

double mulAddLatencyNs() {
    return chainStepNs(10000000, [](double a) {
        a = a * 0x1.fffffffffffffp-1;
        asm volatile("" : "+x"(a));
        a = a + 0x1p-60;
        asm volatile("" : "+x"(a));
        return a;
    });
}

namespace {

// Every target of filter/targets.h: its name, doubles per register, its pair
// loop where this build has one, and whether this processor runs it.
struct PairTarget {
    const char* name;
    int lanes;
    double (*pairsPerNs)();
};
#define PILQUAY_BENCH_PAIRS(name, lanes, target, test) \
    {#name, lanes, PILQUAY_IF_TARGET_BUILT(name, &pilquay_target_##name::mulAddPairsPerNs, nullptr)},
const PairTarget kPairTargets[] = {PILQUAY_TARGET_LIST(PILQUAY_BENCH_PAIRS)};
#undef PILQUAY_BENCH_PAIRS

bool runs(std::int32_t target) {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
#endif
    std::int32_t i = 0;
    bool result = false;
#define PILQUAY_BENCH_TEST(name, lanes, target_string, test) \
    if (i++ == target) result = (test);
    PILQUAY_TARGET_LIST(PILQUAY_BENCH_TEST)
#undef PILQUAY_BENCH_TEST
    return result && kPairTargets[target].pairsPerNs != nullptr;
}

}  // namespace

double mulAddPairsPerNsOn(std::int32_t target) {
    return runs(target) ? kPairTargets[target].pairsPerNs() : 0.0;
}

double mulAddPairsPerNs(const char** widest) {
    static std::string name;
    double best = 0.0;
    for (std::int32_t t = 0; t < PILQUAY_TARGET_COUNT; ++t) {
        const double v = mulAddPairsPerNsOn(t);
        if (v > best) {
            best = v;
            name = std::string(kPairTargets[t].name) + " (" +
                   std::to_string(kPairTargets[t].lanes) + " doubles)";
        }
    }
    *widest = name.c_str();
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
