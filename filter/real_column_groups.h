#ifndef FILTER_REAL_COLUMN_GROUPS_H
#define FILTER_REAL_COLUMN_GROUPS_H

#include <cstdint>

#include "filter/column_driver.h"

// All columns of an all-real call: column k of y, z and x starts at element
// k*samples, k*states and k*samples. Every column gets exactly the bits that
// filterRealColumn gives it alone. Where the policy groups channels
// (chooseColumnGroups), whole groups go through the column-group loop side
// by side and the rest column by column; the shape checks then run once,
// before anything is allocated or written (all columns have the same
// counts, so the first column's checks decide for all), and the A*z and B*x
// temporaries are taken once, after them, before any sample is filtered.
// Without states the whole block is y = D*x in one pass. Otherwise, and in
// the reference module, column by column through the column frame. With no
// samples only the first column runs: nothing can change, and every error
// stays what it is.
void filterRealColumns(double* y, double* z, const double* A, const double* B, const double* C,
                       const double* D, const double* x, const ColumnCounts& counts,
                       std::int32_t columns);

#endif
