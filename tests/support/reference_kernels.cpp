/*
 * Defines the five kernels declared in the header by passing one sample-loop template,
 * instantiated per form, to the column-entry macro.
 */
#include "reference_kernels.h"

#include "filter/column_driver.h"
#include "filter/reference.h"

// Each entry names its form twice, for the macro and for the loop; change both together, and keep
// them matched to the header's element types.
PILQUAY_COLUMN_ENTRY(referenceRealColumn, RealForm, &referenceSamples<RealForm>)
PILQUAY_COLUMN_ENTRY(referenceComplexStateColumn, ComplexStateForm,
                     &referenceSamples<ComplexStateForm>)
PILQUAY_COLUMN_ENTRY(referenceComplexInputColumn, ComplexInputForm,
                     &referenceSamples<ComplexInputForm>)
PILQUAY_COLUMN_ENTRY(referenceComplexSystemColumn, ComplexSystemForm,
                     &referenceSamples<ComplexSystemForm>)
PILQUAY_COLUMN_ENTRY(referenceAllComplexColumn, AllComplexForm, &referenceSamples<AllComplexForm>)
