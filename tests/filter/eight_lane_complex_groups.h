#ifndef TESTS_FILTER_EIGHT_LANE_COMPLEX_GROUPS_H
#define TESTS_FILTER_EIGHT_LANE_COMPLEX_GROUPS_H

// The complex column-group loop at eight lanes (its 8x8 transposes of both
// parts, its pairs of groups, its buffered rows) built in the baseline
// instruction set, where any processor runs it: the same loop as the 512-bit
// build, lowered to narrower registers. One translation unit per form, each
// a target pass of its own (foreach_target.h), so that the four, slow to
// compile, build side by side.
#include <cstdint>

#include "filter/sample_loops.h"

// The loop for n states: 1 to 3 in registers (1 and 2 with two groups in
// flight), more through the buffers, rows four at a time for two groups.
template <class F>
FormGroupLoop<F> eightLaneComplexGroups(std::int32_t n);

#endif
