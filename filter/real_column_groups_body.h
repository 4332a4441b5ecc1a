#ifndef FILTER_REAL_COLUMN_GROUPS_BODY_H
#define FILTER_REAL_COLUMN_GROUPS_BODY_H

// The column-group loop chosen by the number of states, compiled once per
// instruction set by the file that includes it. Up to three states two
// groups are in flight with their states in registers: one group alone
// would wait on its chain of dependent adds. From four to seven states one
// group has work enough to fill that wait, and two would not fit in the
// registers. Beyond, the buffered loop, rows four at a time for two groups,
// which keeps the multiplies and adds busy rather than the loads. (Measured
// on a 256-bit x86-64.)

#include <cstdint>

#include "real_column_groups_loops.h"

namespace {

template <int W>
PILQUAY_INLINE std::int64_t columnGroupsFor(double* y, double* z, const double* A,
                                            const double* B, const double* C, double d,
                                            const double* x, std::int32_t samples,
                                            std::int32_t n, std::int64_t columns) {
    switch (n) {
        case 1: return filterRealGroups<W, 1, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 2: return filterRealGroups<W, 2, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 3: return filterRealGroups<W, 3, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 4: return filterRealGroups<W, 4, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 5: return filterRealGroups<W, 5, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 6: return filterRealGroups<W, 6, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 7: return filterRealGroups<W, 7, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        default: break;
    }
    if (n > kMaxBufferedStates) return 0;
    return filterRealGroups<W, 0, 2, 4>(y, z, A, B, C, d, x, samples, n, columns);
}

}  // namespace

#endif
