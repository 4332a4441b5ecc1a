// A target pass of its own in the baseline instruction set.
#include "eight_lane_groups.h"

#define PILQUAY_TARGET_PASS
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/real_column_groups_loops.h"
#include "filter/per_target/real_rows_small.h"

// Turns the run-time n into a template argument, so each state count gets a loop of its own. The
// result counts the columns filtered, in whole groups of eight: 27 columns give 24, and the last 3
// stay unwritten for the caller.
std::int64_t eightLaneGroupsInRegisters(double* y, double* z, const double* A, const double* B,
                                        const double* C, double d, const double* x,
                                        std::int32_t samples, std::int32_t n,
                                        std::int64_t columns) {
    switch (n) {
        case 1: return filterRealGroups<8, 1, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 2: return filterRealGroups<8, 2, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 3: return filterRealGroups<8, 3, 2, 0>(y, z, A, B, C, d, x, samples, n, columns);
        // From 4 states on, one group is in flight instead of two.
        case 4: return filterRealGroups<8, 4, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        case 5: return filterRealGroups<8, 5, 1, 0>(y, z, A, B, C, d, x, samples, n, columns);
        // Zero columns done: y and z are left as they were.
        default: return 0;
    }
}

// Fits filterRealSmall to the SampleLoop signature. The state count and the two work buffers go
// unnamed because N is fixed at compile time.
template <int N>
void eightLaneRealSmallOf(double* y, double* z, const double* A, const double* B, const double* C,
                          double d, const double* x, std::int32_t samples, std::int32_t, double*,
                          double*) {
    filterRealSmall<N, 8>(y, z, A, B, C, d, x, samples);
}

// The loop returned ignores the count passed to it, so call it with arrays sized for this same n,
// after checking for null.
SampleLoop<RealForm> eightLaneRealSmall(std::int32_t n) {
    switch (n) {
        case 7: return &eightLaneRealSmallOf<7>;
        case 8: return &eightLaneRealSmallOf<8>;
        case 9: return &eightLaneRealSmallOf<9>;
        case 10: return &eightLaneRealSmallOf<10>;
        case 11: return &eightLaneRealSmallOf<11>;
        case 12: return &eightLaneRealSmallOf<12>;
        case 13: return &eightLaneRealSmallOf<13>;
        case 14: return &eightLaneRealSmallOf<14>;
        case 15: return &eightLaneRealSmallOf<15>;
        case 16: return &eightLaneRealSmallOf<16>;
        default: return nullptr;
    }
}
