#ifndef TESTS_FILTER_EIGHT_LANE_GROUPS_H
#define TESTS_FILTER_EIGHT_LANE_GROUPS_H

// The real column-group loop at eight lanes (its 8x8 transposes, its pairs of
// groups) built in the baseline instruction set, where any processor runs
// it: the same loop as the 512-bit build, lowered to narrower registers. Two
// translation units, each a target pass of its own (foreach_target.h), so
// that the two halves, slow to compile, build side by side. Arguments and
// result as ColumnGroupLoop (filter/sample_loops.h).
#include <cstdint>

#include "filter/sample_loops.h"

// 1 to 5 states, held in registers.
std::int64_t eightLaneGroupsInRegisters(double* y, double* z, const double* A, const double* B,
                                        const double* C, double d, const double* x,
                                        std::int32_t samples, std::int32_t n,
                                        std::int64_t columns);
// 4 to 64 states, through the buffers, rows four at a time for two groups.
std::int64_t eightLaneGroupsBuffered(double* y, double* z, const double* A, const double* B,
                                     const double* C, double d, const double* x,
                                     std::int32_t samples, std::int32_t n, std::int64_t columns);

// The one-channel register loops at eight lanes, the 512-bit target's shape
// from 7 to 16 states (real_rows_small.h, the output in a lane of its own);
// null for other counts.
SampleLoop<RealForm> eightLaneRealSmall(std::int32_t n);

#endif
