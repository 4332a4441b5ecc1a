// The throughput loop, one source built once per target (foreach_target.h):
// K independent vector sums, each taking load * broadcast per column, over a
// block that stays in the first-level cache, with the target's widest
// register (the module's own Lanes<W>). Contraction is off for the whole
// build, so every pair is a multiply and a separate add.
#ifndef PILQUAY_TARGET_PASS

#include <chrono>
#include <vector>

#include "bench/pair_loops.h"

#define PILQUAY_LOOP_SOURCE "bench/pair_loops.cpp"
#include "filter/foreach_target.h"

#ifdef PILQUAY_TARGET_NAMESPACE
double PILQUAY_TARGET_NAMESPACE::mulAddPairsPerNs() { return PILQUAY_TARGET_NAMESPACE::passPairsPerNs(); }
#endif

#else  // one target's pass

#include "filter/per_target/real_lanes.h"

template <int W, int K>
double pairsPerNs() {
    using L = Lanes<W>;
    using V = typename L::V;
    constexpr int kColumns = 64;
    std::vector<double> block(kColumns * K * W, 1.0 / 1024), scale(kColumns, 1.0 / 1024);
    double best = 0.0;
    for (int round = 0; round < 5; ++round) {
        V sum[K];
        for (int r = 0; r < K; ++r) sum[r] = L::splat(0.0);
        const long passes = 20000;
        const auto start = std::chrono::steady_clock::now();
        for (long pass = 0; pass < passes; ++pass) {
            const double* column = block.data();
            for (int j = 0; j < kColumns; ++j, column += K * W) {
                const V v = L::splat(scale[j]);
#pragma GCC unroll 16
                for (int r = 0; r < K; ++r) sum[r] = L::load(column + r * W) * v + sum[r];
            }
            // Keeps the sums live, in registers, without letting the
            // compiler merge passes.
#pragma GCC unroll 16
            for (int r = 0; r < K; ++r) asm volatile("" : "+v"(sum[r]));
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        const double pairs = static_cast<double>(passes) * kColumns * K * W;
        if (pairs / ns > best) best = pairs / ns;
    }
    return best;
}

double passPairsPerNs() { return pairsPerNs<PILQUAY_TARGET_LANES, 8>(); }

#endif
