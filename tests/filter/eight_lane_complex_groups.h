#ifndef TESTS_FILTER_EIGHT_LANE_COMPLEX_GROUPS_H
#define TESTS_FILTER_EIGHT_LANE_COMPLEX_GROUPS_H

// The complex column-group loop at eight lanes (its 8x8 transposes of both
// parts, its pairs of groups, its buffered rows) built in the baseline
// instruction set, where any processor runs it: the same loop as the 512-bit
// build, lowered to narrower registers. Two translation units per form, the
// loops with the states in registers and the buffered loop, each a target
// pass of its own (foreach_target.h), so that the eight, slow to compile,
// build side by side.
#include <cstdint>

#include "filter/sample_loops.h"

// 1 to 3 states, held in registers (1 and 2 with two groups in flight).
template <class F>
FormGroupLoop<F> eightLaneComplexGroupsInRegisters(std::int32_t n);
// 4 states or more, through the buffers, rows four at a time for two groups.
template <class F>
FormGroupLoop<F> eightLaneComplexGroupsBuffered();

// The loop for n states.
template <class F>
FormGroupLoop<F> eightLaneComplexGroups(std::int32_t n) {
    return n <= 3 ? eightLaneComplexGroupsInRegisters<F>(n) : eightLaneComplexGroupsBuffered<F>();
}

#endif
