#ifndef FILTER_COLUMN_KERNELS_H
#define FILTER_COLUMN_KERNELS_H

// The five column kernels, one per form (form_terms.h), all with the same
// seventeen arguments: output column y, state column z (updated in place),
// A, B, C, D, input column x, then rows and cols of A, B, C and D, samples
// (rows of X) and states (rows of ZI). Each runs its form's recursion
// (reference.h) through the column frame (column_driver.h), with the loop
// that the policy picks for its form and states (sample_loops.h). The
// reference kernels run the same frame with the reference recursion.
#include <cstdint>

#include "filter/complex_pair.h"

#define PILQUAY_COLUMN_KERNEL(name, Y, Coef, Sample)                                            \
    void name(Y* y, Y* z, const Coef* A, const Coef* B, const Coef* C, const Coef* D,           \
              const Sample* x, std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,      \
              std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC, std::int32_t rowsD,   \
              std::int32_t colsD, std::int32_t samples, std::int32_t states)

PILQUAY_COLUMN_KERNEL(filterRealColumn, double, double, double);
PILQUAY_COLUMN_KERNEL(filterComplexStateColumn, ComplexPair, double, double);
PILQUAY_COLUMN_KERNEL(filterComplexInputColumn, ComplexPair, double, ComplexPair);
PILQUAY_COLUMN_KERNEL(filterComplexSystemColumn, ComplexPair, ComplexPair, double);
PILQUAY_COLUMN_KERNEL(filterAllComplexColumn, ComplexPair, ComplexPair, ComplexPair);

PILQUAY_COLUMN_KERNEL(referenceRealColumn, double, double, double);
PILQUAY_COLUMN_KERNEL(referenceComplexStateColumn, ComplexPair, double, double);
PILQUAY_COLUMN_KERNEL(referenceComplexInputColumn, ComplexPair, double, ComplexPair);
PILQUAY_COLUMN_KERNEL(referenceComplexSystemColumn, ComplexPair, ComplexPair, double);
PILQUAY_COLUMN_KERNEL(referenceAllComplexColumn, ComplexPair, ComplexPair, ComplexPair);

#endif
