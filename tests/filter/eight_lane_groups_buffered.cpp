#include "eight_lane_groups.h"

// A target pass of its own in the baseline instruction set.
#define PILQUAY_TARGET_PASS
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/real_column_groups_loops.h"

std::int64_t eightLaneGroupsBuffered(double* y, double* z, const double* A, const double* B,
                                     const double* C, double d, const double* x,
                                     std::int32_t samples, std::int32_t n, std::int64_t columns) {
    return filterRealGroups<8, 0, 2, 4>(y, z, A, B, C, d, x, samples, n, columns);
}
