#include "real_column_groups.h"

#include <memory>

#include "real_column_groups_isa.h"
#include "real_column_groups_loops.h"
#include "real_kernel.h"
#include "shape_checks.h"

int columnGroupWidth(VectorIsa isa) {
    return isa == VectorIsa::avx512 ? 8 : isa == VectorIsa::avx2 ? 4 : 2;
}

std::int64_t filterRealColumnGroups(VectorIsa isa, double* y, double* z, const double* A,
                                    const double* B, const double* C, double d, const double* x,
                                    std::int32_t samples, std::int32_t states,
                                    std::int64_t columns) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (isa == VectorIsa::avx512)
        return filterRealColumnGroupsAvx512(y, z, A, B, C, d, x, samples, states, columns);
    if (isa == VectorIsa::avx2)
        return filterRealColumnGroupsAvx2(y, z, A, B, C, d, x, samples, states, columns);
#endif
    (void)isa;
    return filterRealColumnGroupsPortable(y, z, A, B, C, d, x, samples, states, columns);
}

void filterRealColumns(double* y, double* z, const double* A, const double* B, const double* C,
                       const double* D, const double* x, std::int32_t rowsA, std::int32_t colsA,
                       std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                       std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                       std::int32_t samples, std::int32_t states, std::int32_t columns) {
    if (columns <= 0) return;
    const VectorIsa isa = widestVectorIsa();
    const std::int64_t width = columnGroupWidth(isa);
    std::int64_t done = 0;
    static_assert(kMaxGroupedStates <= kMaxBufferedStates, "the loop's buffers hold the states");
    if (columns >= width && states <= kMaxGroupedStates) {
        checkSystemShapes(rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, states);
        const double d = D[0];
        const std::int64_t count = static_cast<std::int64_t>(samples) * columns;
        if (states == 0) {
            // Without states every column is y = D*x alone, and the columns
            // of x and y are contiguous: one pass over the whole block.
            for (std::int64_t i = 0; i < count; ++i) y[i] = d * x[i];
            return;
        }
        std::unique_ptr<double[]> az(new double[static_cast<std::size_t>(states)]);
        std::unique_ptr<double[]> bx(new double[static_cast<std::size_t>(rowsB)]);
        if (samples <= 0) return;
        done = filterRealColumnGroups(isa, y, z, A, B, C, d, x, samples, states, columns);
    }
    const std::int64_t S = samples, n = states;
    for (std::int64_t k = done; k < columns; ++k) {
        filterRealColumn(y + k * S, z + k * n, A, B, C, D, x + k * S, rowsA, colsA, rowsB, colsB,
                         rowsC, colsC, rowsD, colsD, samples, states);
    }
}
