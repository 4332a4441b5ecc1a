#ifndef TESTS_FILTER_EIGHT_LANE_COMPLEX_GROUPS_H
#define TESTS_FILTER_EIGHT_LANE_COMPLEX_GROUPS_H

// The complex column-group loop at eight lanes (its 8x8 transposes of both
// parts, its pairs of groups, its buffered rows) built in the baseline
// instruction set, where any processor runs it: the same loop as the 512-bit
// build, lowered to narrower registers. Each form's loop for each shape is a
// translation unit of its own (eight_lane_complex_groups_body.h), a target
// pass of its own, so that the sixteen, slow to compile, build side by side.
#include <cstdint>

#include "filter/sample_loops.h"

// Form F's loop for N states held in registers (N = 1, 2, 3), or through the
// buffers for 4 states or more (N = 0).
template <class F, int N>
FormGroupLoop<F> eightLaneComplexGroupLoop();

// The loop for n states.
template <class F>
FormGroupLoop<F> eightLaneComplexGroups(std::int32_t n) {
    switch (n) {
        case 1: return eightLaneComplexGroupLoop<F, 1>();
        case 2: return eightLaneComplexGroupLoop<F, 2>();
        case 3: return eightLaneComplexGroupLoop<F, 3>();
        default: return eightLaneComplexGroupLoop<F, 0>();
    }
}

#endif
