// The body of each eight_lane_complex_groups_<form>.cpp: the loops of the
// form PILQUAY_EIGHT_LANE_FORM, in a target pass of their own in the
// baseline instruction set.
#include "eight_lane_complex_groups.h"

#define PILQUAY_TARGET_PASS
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/complex_lanes.h"
#include "filter/per_target/real_column_groups_loops.h"
#include "filter/per_target/complex_column_groups_loops.h"

template <>
FormGroupLoop<PILQUAY_EIGHT_LANE_FORM> eightLaneComplexGroups<PILQUAY_EIGHT_LANE_FORM>(
    std::int32_t n) {
    typedef PILQUAY_EIGHT_LANE_FORM F;
    return n == 1   ? &filterComplexGroups<F, 8, 1, 2, 0>
           : n == 2 ? &filterComplexGroups<F, 8, 2, 2, 0>
           : n == 3 ? &filterComplexGroups<F, 8, 3, 1, 0>
                    : &filterComplexGroups<F, 8, 0, 2, 4>;
}
