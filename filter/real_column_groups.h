#ifndef FILTER_REAL_COLUMN_GROUPS_H
#define FILTER_REAL_COLUMN_GROUPS_H

#include <cstdint>

#include "filter/column_driver.h"

// All columns of an all-real call, each with exactly the bits that
// filterRealColumn gives it alone, whole groups of channels side by side
// where the policy groups them (column_groups.h).
void filterRealColumns(double* y, double* z, const double* A, const double* B, const double* C,
                       const double* D, const double* x, const ColumnCounts& counts,
                       std::int32_t columns);

#endif
