#ifndef BENCH_MODULE_CALLS_H
#define BENCH_MODULE_CALLS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "minihost/vokhost.h"

// The six operands of one benchmark call, made through the host's C
// interface and destroyed with this object.
struct Operands {
    std::vector<kaArray*> arrays;
    Operands() = default;
    Operands(const Operands&) = delete;
    Operands& operator=(const Operands&) = delete;
    ~Operands() {
        for (kaArray* a : arrays)
            if (a) vhArrayDestroy(a);
    }
};

// Which operands are complex: a complex system makes A complex, a complex
// input X, a complex state ZI.
struct Complexity {
    bool system, input, state;
};

// A stable random system of n states (every row of |A| sums to at most
// 0.9), a random input of samples x channels and random initial states;
// complex operands get random imaginary parts. The same seed gives every
// path the same real data. False, and the case ended with the host's
// reason, when the host could not make one of them.
bool makeOperands(benchmark::State& state, Operands& ops, Complexity complexity, int n,
                  std::int64_t samples, std::int64_t channels);

// The iterations of a case, one vhCall each (result creation included,
// release not timed), each reported as the iteration's manual time.
// Returns the total ns of the calls, or -1 after a failed call, which ends
// the case with the module's error.
double timeCalls(benchmark::State& state, const vhModule* module,
                 const std::vector<const kaArray*>& inputs);

#endif
