#ifndef FRONT_LINEAR_FILTER_TABLES_H
#define FRONT_LINEAR_FILTER_TABLES_H

// Every target's loops for lfilter and sosfilt in SciPy's order
// (scipy_order.h), one table per target that the build compiles:
// pilquay_target_<name>::kLinearLoops, defined by that target's translation
// unit of linear_filter_loops.cpp.
//
// The loops work on tiles in lane order: W channels side by side in one
// register (W = the target's doubles per register times 8 / sizeof(T)),
// `groups` such registers (1 or 2) stepped in the same loop. A tile's row
// holds one sample of every channel of the block: for group g, W real
// values, or W real parts then W imaginary parts; R numbers a row in all.
// A coefficient is W copies of itself (one register), real parts' register
// before the imaginary parts' where complex. States are rows of the same
// layout, the state index first.
#include <cstdint>

#include "filter/targets.h"

template <class T>
struct LinearKernels {
    // lfilter: K coefficients b then K coefficients a, normalised (real) or
    // turned by conj(a[0]) (complex: b re, b im, a re, a im, K each), m the
    // magnitude of a[0] (complex only); rows of buf filtered in place from
    // and into states (K - 1 rows).
    void (*direct)(const T* coefficients, std::int32_t K, T* buf, std::int64_t samples, T* states,
                   std::int32_t groups);
    void (*directComplex)(const T* coefficients, T m, std::int32_t K, T* buf,
                          std::int64_t samples, T* states, std::int32_t groups);
    // sosfilt: 5 coefficients a section (b0, b1, b2, a1, a2; complex: the
    // five real parts then the five imaginary ones), states 2 rows a
    // section.
    void (*sections)(const T* coefficients, std::int32_t count, T* buf, std::int64_t samples,
                     T* states, std::int32_t groups);
    void (*sectionsComplex)(const T* coefficients, std::int32_t count, T* buf,
                            std::int64_t samples, T* states, std::int32_t groups);
    // FIR: K taps (complex: K real parts then K imaginary ones); buf's row r
    // holds sample t0 - H + r; outputs first .. first + count - 1 of the
    // full convolution of an N-sample signal into out's rows, each summed
    // over the samples that overlap (ascending, or descending where
    // `descending`). groups is 1.
    void (*fir)(const T* taps, std::int64_t K, const T* buf, std::int64_t H, std::int64_t t0,
                std::int64_t first, std::int64_t count, std::int64_t N, bool descending, T* out);
    void (*firComplex)(const T* taps, std::int64_t K, const T* buf, std::int64_t H,
                       std::int64_t t0, std::int64_t first, std::int64_t count, std::int64_t N,
                       bool descending, T* out);
    // Tile moves for one group of W real channels whose samples lie one
    // after another: rows [0, count) of the group's lanes (rows R numbers
    // apart) from or into channel w's samples lanes[w][0 .. count), W x W
    // blocks transposed in registers. Moves only: every bit passes.
    void (*moveIn)(T* rows, std::int64_t R, T* const* lanes, std::int64_t count);
    void (*moveOut)(const T* rows, std::int64_t R, T* const* lanes, std::int64_t count);
    // The same for complex channels (pairs, real part first): rows hold W
    // real parts, then W imaginary parts.
    void (*moveInComplex)(T* rows, std::int64_t R, T* const* lanes, std::int64_t count);
    void (*moveOutComplex)(const T* rows, std::int64_t R, T* const* lanes, std::int64_t count);
    // FIR along one real channel's contiguous samples, W outputs side by
    // side in the lanes: y[i] for i in [0, count) is the in-order sum from
    // +0 over k = K-1 .. 0 of x[i + K-1 - k] * taps[k] (every window whole;
    // x at the first output's oldest sample). taps: K numbers.
    void (*firAlongTime)(const T* taps, std::int64_t K, const T* x, std::int64_t count, T* y);
    // The same for one complex channel, x and y pairs (real part first),
    // taps K real parts then K imaginary ones.
    void (*firAlongTimeComplex)(const T* taps, std::int64_t K, const T* x, std::int64_t count,
                                T* y);
    // sosfilt on one complex channel, its 2 .. W sections side by side in
    // the lanes (lane s section s, stepping sample t - s): coefficient k's
    // real parts of every section one register at c + 2k*W, its imaginary
    // parts the next; states: z0's two registers, then z1's; x and y pairs
    // `stride` numbers apart (y may be x).
    void (*pipelineComplex)(const T* c, std::int32_t count, const T* x, std::int64_t xStride,
                            T* y, std::int64_t yStride, std::int64_t samples, T* states);
};

struct LinearLoops {
    std::int32_t lanes;  // doubles a register
    LinearKernels<float> f;
    LinearKernels<double> d;
};

#define PILQUAY_TARGET_DECLARE_LINEAR(name, lanes, target, test) \
    namespace pilquay_target_##name {                            \
    extern const LinearLoops kLinearLoops;                       \
    }
PILQUAY_TARGET_LIST(PILQUAY_TARGET_DECLARE_LINEAR)
#undef PILQUAY_TARGET_DECLARE_LINEAR

#endif
