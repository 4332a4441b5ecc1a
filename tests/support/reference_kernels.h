#ifndef TESTS_SUPPORT_REFERENCE_KERNELS_H
#define TESTS_SUPPORT_REFERENCE_KERNELS_H

// The five column kernels with the reference recursion (filter/reference.h)
// as their sample loop, through the same column frame as the module's
// kernels (column_kernels.h): what the fast kernels must equal bit
// for bit. Test and fuzz code only; the module does not carry them.
#include "column_kernels.h"

PILQUAY_COLUMN_KERNEL(referenceRealColumn, double, double, double);
PILQUAY_COLUMN_KERNEL(referenceComplexStateColumn, ComplexPair, double, double);
PILQUAY_COLUMN_KERNEL(referenceComplexInputColumn, ComplexPair, double, ComplexPair);
PILQUAY_COLUMN_KERNEL(referenceComplexSystemColumn, ComplexPair, ComplexPair, double);
PILQUAY_COLUMN_KERNEL(referenceAllComplexColumn, ComplexPair, ComplexPair, ComplexPair);

#endif
