#ifndef BENCH_PAIR_LOOP_H
#define BENCH_PAIR_LOOP_H

// The throughput loop, compiled once per instruction set by the file that
// includes it: K independent vector sums, each taking load * broadcast per
// column, over a block that stays in the first-level cache. Contraction is
// off for the whole build, so every pair is a multiply and a separate add.

#include <chrono>
#include <vector>

#include "filter/real_lanes.h"

namespace {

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

}  // namespace

#endif
