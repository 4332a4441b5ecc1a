#ifndef BENCH_CALL_FLOORS_H
#define BENCH_CALL_FLOORS_H

#include <cstdint>

#include "module_calls.h"

// The module's five paths as the benchmarks call them, and the floors of one
// call of a path: the arithmetic P (pairs per channel-sample) and the memory
// that the call's blocks must move, measured on this machine in the run.
enum CallPath { kRealPath, kComplexStatePath, kComplexInputPath, kComplexSystemPath,
                kAllComplexPath };
extern const char* const kCallPathNames[];

// Which operands of the path are complex.
Complexity complexityOf(CallPath path);

// Unfused multiply-add pairs per channel-sample with n states: a real product
// and its add are one pair; for the complex forms, half their multiplications
// and adds or subtractions (bench/complex_kernels_bench.cpp counts them).
double pairsPerSample(CallPath path, double n);

// Bytes per channel-sample that a call of the path reads and writes, n states
// and samples per channel (the states are moved once per channel): copied is
// read from one block and written into a fresh one; freshOnly is written into
// fresh pages with nothing read for it (the +0 imaginary halves of a real
// operand's interleaved block).
//   real:             X read, Y written                          copied 8
//   complex X:        X's split blocks into the input block, the
//                     input block into the output block, the
//                     output block into Y's split blocks         copied 48
//   real X, complex   X into the output block's real halves, the
//   results:          imaginary halves, the output block into Y  copied 24, fresh 8
//   states:           ZI into ZF (real path, 8n); otherwise ZI into the
//                     state block (16n, or 8n and 8n fresh for a real ZI),
//                     the state block into ZF (16n)
// A, B, C and D are converted once per call, which no channel count changes.
struct CallBytes {
    double copied, freshOnly;
};
CallBytes callBytes(CallPath path, int n, std::int64_t samples);

// The memory floor of a call in ns per channel-sample: its bytes at this
// machine's rates, a copy into fresh pages made as the host makes its large
// blocks and a fill of such pages, both measured at the size of a real X of
// samples x channels (the best rates of the run so far).
double callMemoryFloorNs(CallPath path, int n, std::int64_t samples, std::int64_t channels);

#endif
