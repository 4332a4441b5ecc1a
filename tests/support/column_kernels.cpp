/*
 * Defines the five column kernels, each handing its arguments to the column frame.
 */
#include "column_kernels.h"

#include "filter/column_driver.h"

// The loop expression is pasted into the body, so states is the kernel's own parameter and the
// choice is made per call.
PILQUAY_COLUMN_ENTRY(filterRealColumn, RealForm, chooseSampleLoop<RealForm>(states))
PILQUAY_COLUMN_ENTRY(filterComplexStateColumn, ComplexStateForm,
                     chooseSampleLoop<ComplexStateForm>(states))
PILQUAY_COLUMN_ENTRY(filterComplexInputColumn, ComplexInputForm,
                     chooseSampleLoop<ComplexInputForm>(states))
PILQUAY_COLUMN_ENTRY(filterComplexSystemColumn, ComplexSystemForm,
                     chooseSampleLoop<ComplexSystemForm>(states))
PILQUAY_COLUMN_ENTRY(filterAllComplexColumn, AllComplexForm,
                     chooseSampleLoop<AllComplexForm>(states))
