#ifndef FILTER_REAL_COLUMN_GROUPS_H
#define FILTER_REAL_COLUMN_GROUPS_H

#include <cstdint>

#include "cpu_dispatch.h"

// All columns of an all-real call: column k of y, z and x starts at element
// k*samples, k*states and k*samples. Every column gets exactly the bits that
// filterRealColumn gives it alone; whole groups of columns go through the
// column-group loop (real_column_groups_loops.h), the rest one by one. The
// shape checks run once, before anything is allocated or written: all
// columns have the same counts, so the first column's checks decide for all.
// The A*z and B*x temporaries are allocated once for the groups, after the
// checks and before any sample is filtered.
void filterRealColumns(double* y, double* z, const double* A, const double* B, const double* C,
                       const double* D, const double* x, std::int32_t rowsA, std::int32_t colsA,
                       std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                       std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                       std::int32_t samples, std::int32_t states, std::int32_t columns);

// The most states that the column-group loop takes; beyond, every column is
// filtered alone.
constexpr std::int32_t kMaxGroupedStates = 64;

// Columns per group for isa: 2, 4 or 8.
int columnGroupWidth(VectorIsa isa);

// The column-group loop built for isa (which the processor must support),
// for samples >= 1 and 1 <= states: filters the first W*(columns/W) columns
// and returns how many it filtered (0 when states is beyond what the loop
// takes; the caller filters the rest).
std::int64_t filterRealColumnGroups(VectorIsa isa, double* y, double* z, const double* A,
                                    const double* B, const double* C, double d, const double* x,
                                    std::int32_t samples, std::int32_t states,
                                    std::int64_t columns);

#endif
