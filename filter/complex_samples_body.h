#ifndef FILTER_COMPLEX_SAMPLES_BODY_H
#define FILTER_COMPLEX_SAMPLES_BODY_H

// The choice of complex sample loop by the number of states, compiled once
// per instruction set by the file that includes it, whose widest register
// holds `wide` doubles: up to 8 states the whole system lives in registers
// (filterComplexSmall, built for exactly that size); beyond, rows are
// worked `wide` at a time (filterComplexWide while the row sums fit in
// registers, two per group of rows, then filterComplexBlocked). The four
// kernels differ only in their form F (complex_forms.h). The file defines
// the four entry functions of its instruction set (complex_samples_isa.h).

#include <cstdint>

#include "complex_rows_small.h"
#include "complex_rows_wide.h"
#include "complex_samples_isa.h"

namespace {

// Lanes for the N-state register kernel. Up to three states, pairs: a state
// is spread from a 128-bit register by an in-lane shuffle, which takes a
// cycle, where spreading it from a wider one takes three, and that spread
// is on the way from the states to the next states. From four states on,
// the N rows and the output (in a lane to spare, complex_rows_small.h) in
// one register pair where the widest register allows.
constexpr int complexSmallLanes(int wide, int N) {
    return N <= 3 ? 2 : (wide < 8 ? wide : 8);
}

// Groups of rows whose two row sums fit in registers with room to spare:
// 32 registers on the widest set, 16 otherwise.
constexpr int complexMaxGroups(int wide) { return wide == 8 ? 8 : 4; }

template <class F, int wide, int G>
PILQUAY_INLINE bool complexWideFor(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                   const typename F::Coef* B, const typename F::Coef* C,
                                   typename F::Coef D, const typename F::Sample* x,
                                   std::int32_t samples, std::int32_t n, std::int32_t groups) {
    if constexpr (G <= complexMaxGroups(wide)) {
        if (groups == G) {
            filterComplexWide<F, wide, G>(y, z, A, B, C, D, x, samples, n);
            return true;
        }
    }
    return false;
}

template <class F, int wide>
PILQUAY_INLINE void complexSamplesFor(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                      const typename F::Coef* B, const typename F::Coef* C,
                                      typename F::Coef D, const typename F::Sample* x,
                                      std::int32_t samples, std::int32_t n, ComplexPair* az) {
    switch (n) {
        case 1: return filterComplexSmall<F, 1, complexSmallLanes(wide, 1)>(y, z, A, B, C, D, x, samples);
        case 2: return filterComplexSmall<F, 2, complexSmallLanes(wide, 2)>(y, z, A, B, C, D, x, samples);
        case 3: return filterComplexSmall<F, 3, complexSmallLanes(wide, 3)>(y, z, A, B, C, D, x, samples);
        case 4: return filterComplexSmall<F, 4, complexSmallLanes(wide, 4)>(y, z, A, B, C, D, x, samples);
        case 5: return filterComplexSmall<F, 5, complexSmallLanes(wide, 5)>(y, z, A, B, C, D, x, samples);
        case 6: return filterComplexSmall<F, 6, complexSmallLanes(wide, 6)>(y, z, A, B, C, D, x, samples);
        case 7: return filterComplexSmall<F, 7, complexSmallLanes(wide, 7)>(y, z, A, B, C, D, x, samples);
        case 8: return filterComplexSmall<F, 8, complexSmallLanes(wide, 8)>(y, z, A, B, C, D, x, samples);
        default: break;
    }
    const std::int32_t groups = (n + wide - 1) / wide;
    if (complexWideFor<F, wide, 2>(y, z, A, B, C, D, x, samples, n, groups)) return;
    if (complexWideFor<F, wide, 3>(y, z, A, B, C, D, x, samples, n, groups)) return;
    if (complexWideFor<F, wide, 4>(y, z, A, B, C, D, x, samples, n, groups)) return;
    if (complexWideFor<F, wide, 5>(y, z, A, B, C, D, x, samples, n, groups)) return;
    if (complexWideFor<F, wide, 6>(y, z, A, B, C, D, x, samples, n, groups)) return;
    if (complexWideFor<F, wide, 7>(y, z, A, B, C, D, x, samples, n, groups)) return;
    if (complexWideFor<F, wide, 8>(y, z, A, B, C, D, x, samples, n, groups)) return;
    filterComplexBlocked<F, wide, complexMaxGroups(wide)>(y, z, A, B, C, D, x, samples, n, az);
}

}  // namespace

// The four entry functions of one instruction set, `wide` doubles per register.
#define PILQUAY_COMPLEX_SAMPLES_BODY(Isa, wide)                                                  \
    void filterComplexStateSamples##Isa(ComplexPair* y, ComplexPair* z, const double* A,         \
                                        const double* B, const double* C, double D,              \
                                        const double* x, std::int32_t samples,                   \
                                        std::int32_t states, ComplexPair* az) {                  \
        complexSamplesFor<StateForm, wide>(y, z, A, B, C, D, x, samples, states, az);           \
    }                                                                                            \
    void filterComplexInputSamples##Isa(ComplexPair* y, ComplexPair* z, const double* A,         \
                                        const double* B, const double* C, double D,              \
                                        const ComplexPair* x, std::int32_t samples,              \
                                        std::int32_t states, ComplexPair* az) {                  \
        complexSamplesFor<InputForm, wide>(y, z, A, B, C, D, x, samples, states, az);           \
    }                                                                                            \
    void filterComplexSystemSamples##Isa(ComplexPair* y, ComplexPair* z, const ComplexPair* A,   \
                                         const ComplexPair* B, const ComplexPair* C,             \
                                         ComplexPair D, const double* x, std::int32_t samples,   \
                                         std::int32_t states, ComplexPair* az) {                 \
        complexSamplesFor<SystemForm, wide>(y, z, A, B, C, D, x, samples, states, az);          \
    }                                                                                            \
    void filterAllComplexSamples##Isa(ComplexPair* y, ComplexPair* z, const ComplexPair* A,      \
                                      const ComplexPair* B, const ComplexPair* C, ComplexPair D, \
                                      const ComplexPair* x, std::int32_t samples,                \
                                      std::int32_t states, ComplexPair* az) {                    \
        complexSamplesFor<AllComplexForm, wide>(y, z, A, B, C, D, x, samples, states, az);      \
    }

#endif
