// The body of each eight-lane complex group unit, which the build writes
// (filter.cmake): the loop of form PILQUAY_EIGHT_LANE_FORM for
// PILQUAY_EIGHT_LANE_STATES states in registers, or the buffered loop for 0,
// in a target pass of its own in the baseline instruction set.
#include "eight_lane_complex_groups.h"

#define PILQUAY_TARGET_PASS
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/complex_lanes.h"
#include "filter/per_target/real_column_groups_loops.h"
#include "filter/per_target/complex_column_groups_loops.h"

// Two groups in flight for 1 and 2 states and through the buffers (rows four
// at a time there), one group for 3 states.
template <>
FormGroupLoop<PILQUAY_EIGHT_LANE_FORM>
eightLaneComplexGroupLoop<PILQUAY_EIGHT_LANE_FORM, PILQUAY_EIGHT_LANE_STATES>() {
    constexpr int N = PILQUAY_EIGHT_LANE_STATES;
    return &filterComplexGroups<PILQUAY_EIGHT_LANE_FORM, 8, N, N == 3 ? 1 : 2, N == 0 ? 4 : 0>;
}
