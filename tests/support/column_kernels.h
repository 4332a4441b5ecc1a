#ifndef TESTS_SUPPORT_COLUMN_KERNELS_H
#define TESTS_SUPPORT_COLUMN_KERNELS_H

// The five column kernels, one per form (filter/form_terms.h), all with the
// same seventeen arguments, for the tests and the fuzzer (the module runs
// its channels through the column groups, and does not carry these): output column y, state column z (updated in place),
// A, B, C, D, input column x, then rows and cols of A, B, C and D, samples
// (rows of X) and states (rows of ZI). Each runs its form's recursion
// (filter/reference.h) through the column frame (filter/column_driver.h),
// with the loop that the policy picks for its form and states
// (filter/sample_loops.h). The reference kernels (reference_kernels.h) run
// the same frame with the reference recursion.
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

// The body of a column kernel of form Form with the given sample loop: the
// column frame (a file that expands it includes filter/column_driver.h).
#define PILQUAY_COLUMN_ENTRY(name, Form, loop)                                                  \
    PILQUAY_COLUMN_KERNEL(name, Form::State, Form::Coef, Form::Sample) {                        \
        filterColumn<Form>(y, z, A, B, C, D, x,                                                 \
                           ColumnCounts{rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, \
                                        samples, states},                                       \
                           loop);                                                               \
    }

#endif
