/*
 * Builds the random operands of a benchmark case and times module calls on them. makeOperands
 * draws every value from one generator with a fixed seed, so repeated runs see the same data, and
 * leaves the arrays with an Operands that destroys them. timeCalls then drives the benchmark loop
 * over such inputs; both functions end the case through the benchmark state when the host or the
 * module reports an error.
 */
#include "module_calls.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

namespace {

// A host array of doubles, filled in column-major order by fill(re, im, count).
template <class Fill>
kaArray* makeArray(bool complex, std::int64_t rows, std::int64_t cols, Fill fill) {
    const std::int64_t dims[2] = {rows, cols};
    kaArray* a = vhArrayCreate(kaDOUBLE_CLASS, complex ? 1 : 0, 2, dims);
    if (a == nullptr) return nullptr;
    fill(static_cast<double*>(kaGetRealData(a)), static_cast<double*>(kaGetImagData(a)),
         rows * cols);
    return a;
}

}  // namespace

bool makeOperands(benchmark::State& state, Operands& ops, Complexity complexity, int n,
                  std::int64_t samples, std::int64_t channels) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto random = [&](double scale) {
        return [&rng, &u, scale](double* re, double* im, std::int64_t count) {
            for (std::int64_t i = 0; i < count; ++i) re[i] = u(rng) * scale;
            if (im)
                for (std::int64_t i = 0; i < count; ++i) im[i] = u(rng) * scale;
        };
    };
    // The braces evaluate left to right, so the draws reach the six arrays in a fixed order. With
    // n = 3 the first scale is 0.3, so three real parts of a row sum to at most 0.9 in magnitude;
    // max avoids a division by zero at n = 0.
    ops.arrays = {makeArray(complexity.system, n, n, random(0.9 / std::max(n, 1))),
                  makeArray(false, n, n > 0 ? 1 : 0, random(1.0)),
                  makeArray(false, n > 0 ? 1 : 0, n, random(1.0)),
                  makeArray(false, 1, 1, random(1.0)),
                  makeArray(complexity.input, samples, channels, random(1.0)),
                  makeArray(complexity.state, n, channels, random(1.0))};
    // All six are stored before this check, so when one creation fails the destructor of Operands
    // still frees the others.
    for (kaArray* a : ops.arrays) {
        if (a == nullptr) {
            state.SkipWithError(vhLastError());
            return false;
        }
    }
    return true;
}

double timeCalls(benchmark::State& state, const vhModule* module,
                 const std::vector<const kaArray*>& inputs) {
    double totalNs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        vhCallResult* call = vhCall(module, 2, 6, inputs.data());
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        if (vhCallFailed(call)) {
            // Copied before the release, because the texts come from the call that is about to be
            // released.
            const std::string why = std::string(vhCallErrorId(call)) + ": " +
                                    vhCallErrorMessage(call);
            vhCallRelease(call);
            state.SkipWithError(why.c_str());
            return -1.0;
        }
        vhCallRelease(call);
        state.SetIterationTime(ns * 1e-9);
        totalNs += ns;
    }
    return totalNs;
}
