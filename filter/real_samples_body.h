#ifndef FILTER_REAL_SAMPLES_BODY_H
#define FILTER_REAL_SAMPLES_BODY_H

// The choice of sample loop by the number of states, compiled once per
// instruction set by the file that includes it: up to 8 states the whole
// system lives in registers (filterRealSmall, built for exactly that size);
// beyond, rows are worked in groups of the widest register's lanes
// (filterRealWide while the row sums fit in registers, then
// filterRealBlocked).

#include <cstdint>

#include "real_kernel_small.h"
#include "real_kernel_wide.h"

namespace {

// Lanes per register for the N-state register kernel, where the widest
// register holds wide doubles (measured fastest on a 512-bit x86-64). One to
// three states are fastest in scalar registers: every row needs every state,
// and scalar code needs no shuffle to spread a state across lanes. Up to six
// states, pairs spread a state with the cheapest shuffle.
constexpr int smallLanes(int wide, int N) {
    return N <= 3 ? 1 : (N <= 6 || wide == 2) ? 2 : 4;
}

template <int wide>
PILQUAY_INLINE void samplesFor(double* y, double* z, const double* A, const double* B,
                               const double* C, double d, const double* x, std::int32_t samples,
                               std::int32_t n, double* az) {
    switch (n) {
        case 1: return filterRealSmall<1, smallLanes(wide, 1)>(y, z, A, B, C, d, x, samples);
        case 2: return filterRealSmall<2, smallLanes(wide, 2)>(y, z, A, B, C, d, x, samples);
        case 3: return filterRealSmall<3, smallLanes(wide, 3)>(y, z, A, B, C, d, x, samples);
        case 4: return filterRealSmall<4, smallLanes(wide, 4)>(y, z, A, B, C, d, x, samples);
        case 5: return filterRealSmall<5, smallLanes(wide, 5)>(y, z, A, B, C, d, x, samples);
        case 6: return filterRealSmall<6, smallLanes(wide, 6)>(y, z, A, B, C, d, x, samples);
        case 7: return filterRealSmall<7, smallLanes(wide, 7)>(y, z, A, B, C, d, x, samples);
        case 8: return filterRealSmall<8, smallLanes(wide, 8)>(y, z, A, B, C, d, x, samples);
        default: break;
    }
    switch ((n + wide - 1) / wide) {
        case 2: return filterRealWide<wide, 2>(y, z, A, B, C, d, x, samples, n);
        case 3: return filterRealWide<wide, 3>(y, z, A, B, C, d, x, samples, n);
        case 4: return filterRealWide<wide, 4>(y, z, A, B, C, d, x, samples, n);
        case 5: return filterRealWide<wide, 5>(y, z, A, B, C, d, x, samples, n);
        case 6: return filterRealWide<wide, 6>(y, z, A, B, C, d, x, samples, n);
        case 7: return filterRealWide<wide, 7>(y, z, A, B, C, d, x, samples, n);
        case 8: return filterRealWide<wide, 8>(y, z, A, B, C, d, x, samples, n);
        default: return filterRealBlocked<wide, 8>(y, z, A, B, C, d, x, samples, n, az);
    }
}

}  // namespace

#endif
