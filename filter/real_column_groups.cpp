/*
 * Runs all-real filter calls through the shared column-group template, instantiated with RealForm.
 */
#include "filter/real_column_groups.h"

#include "filter/column_groups.h"
#include "filter/forms.h"

void filterRealColumns(double* y, double* z, const double* A, const double* B, const double* C,
                       const double* D, const double* x, const ColumnCounts& counts,
                       std::int32_t columns) {
    // The grouping is chosen from the state count, without seeing columns.
    filterColumnGroups<RealForm>(y, z, A, B, C, D, x, counts, columns,
                                 chooseColumnGroups(counts.states));
}
