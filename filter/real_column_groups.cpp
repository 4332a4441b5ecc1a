#include "filter/real_column_groups.h"

#include <memory>

#include "filter/forms.h"
#include "filter/sample_loops.h"

void filterRealColumns(double* y, double* z, const double* A, const double* B, const double* C,
                       const double* D, const double* x, const ColumnCounts& counts,
                       std::int32_t columns) {
    if (columns <= 0) return;
    const std::int64_t samples = counts.samples, states = counts.states;
    const ColumnGroupLoops groups = chooseColumnGroups(counts.states);
    std::int64_t done = 0;
    if (groups.lanes > 0 && columns >= groups.lanes &&
        (counts.states == 0 || groups.loop != nullptr)) {
        checkSystemShapes(counts.rowsA, counts.colsA, counts.rowsB, counts.colsB, counts.rowsC,
                          counts.colsC, counts.rowsD, counts.colsD, counts.states);
        const double d = D[0];
        if (counts.states == 0) {
            // Every column is y = D*x alone, and the columns of x and y are
            // contiguous: one pass over the whole block.
            const std::int64_t count = samples * columns;
            for (std::int64_t i = 0; i < count; ++i) y[i] = RealForm::zeroStateOutput(d, x[i]);
            return;
        }
        std::unique_ptr<double[]> az(new double[static_cast<std::size_t>(counts.states)]());
        std::unique_ptr<double[]> bx(new double[static_cast<std::size_t>(counts.rowsB)]());
        if (counts.samples <= 0) return;
        done = groups.loop(y, z, A, B, C, d, x, counts.samples, counts.states, columns);
    }
    const SampleLoop<RealForm> loop = chooseSampleLoop<RealForm>(counts.states);
    const std::int64_t run = columnsToRun(counts, columns);
    for (std::int64_t k = done; k < run; ++k) {
        filterColumn<RealForm>(y + k * samples, z + k * states, A, B, C, D, x + k * samples,
                               counts, loop);
    }
}
