// The body of each eight_lane_complex_groups_<form>_<part>.cpp: the loops of
// the form PILQUAY_EIGHT_LANE_FORM, those in registers where
// PILQUAY_EIGHT_LANE_IN_REGISTERS is 1, else the buffered one, in a target
// pass of their own in the baseline instruction set.
#include "eight_lane_complex_groups.h"

#define PILQUAY_TARGET_PASS
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/complex_lanes.h"
#include "filter/per_target/real_column_groups_loops.h"
#include "filter/per_target/complex_column_groups_loops.h"

#if PILQUAY_EIGHT_LANE_IN_REGISTERS
template <>
FormGroupLoop<PILQUAY_EIGHT_LANE_FORM> eightLaneComplexGroupsInRegisters<PILQUAY_EIGHT_LANE_FORM>(
    std::int32_t n) {
    typedef PILQUAY_EIGHT_LANE_FORM F;
    return n == 1   ? &filterComplexGroups<F, 8, 1, 2, 0>
           : n == 2 ? &filterComplexGroups<F, 8, 2, 2, 0>
                    : &filterComplexGroups<F, 8, 3, 1, 0>;
}
#else
template <>
FormGroupLoop<PILQUAY_EIGHT_LANE_FORM> eightLaneComplexGroupsBuffered<PILQUAY_EIGHT_LANE_FORM>() {
    return &filterComplexGroups<PILQUAY_EIGHT_LANE_FORM, 8, 0, 2, 4>;
}
#endif
