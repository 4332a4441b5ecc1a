/*
 * Defines the one-column kernels, two for each arithmetic form: one runs the sample loop picked
 * for the state count, the other the reference loop. Both go through filterColumn, so they share
 * its shape checks, its shortcut for zero states and its temporaries, and differ only in the loop
 * that filters the samples.
 */
#include "filter/column_kernels.h"

#include "filter/column_driver.h"
#include "filter/reference.h"

// The loop argument is pasted into the kernel's body, so an expression there can use the kernel's
// own parameters, such as states. The ten counts are all 32-bit integers matched by position:
// swapping two here would still compile but give the checks and loops wrong shapes.
#define PILQUAY_COLUMN_ENTRY(name, Form, loop)                                                  \
    PILQUAY_COLUMN_KERNEL(name, Form::State, Form::Coef, Form::Sample) {                        \
        filterColumn<Form>(y, z, A, B, C, D, x,                                                 \
                           ColumnCounts{rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, \
                                        samples, states},                                       \
                           loop);                                                               \
    }

// The choice is made anew on each call. With zero states the chosen loop is never called, since
// filterColumn returns before reaching it.
PILQUAY_COLUMN_ENTRY(filterRealColumn, RealForm, chooseSampleLoop<RealForm>(states))
PILQUAY_COLUMN_ENTRY(filterComplexStateColumn, ComplexStateForm,
                     chooseSampleLoop<ComplexStateForm>(states))
PILQUAY_COLUMN_ENTRY(filterComplexInputColumn, ComplexInputForm,
                     chooseSampleLoop<ComplexInputForm>(states))
PILQUAY_COLUMN_ENTRY(filterComplexSystemColumn, ComplexSystemForm,
                     chooseSampleLoop<ComplexSystemForm>(states))
PILQUAY_COLUMN_ENTRY(filterAllComplexColumn, AllComplexForm,
                     chooseSampleLoop<AllComplexForm>(states))

PILQUAY_COLUMN_ENTRY(referenceRealColumn, RealForm, &referenceSamples<RealForm>)
PILQUAY_COLUMN_ENTRY(referenceComplexStateColumn, ComplexStateForm,
                     &referenceSamples<ComplexStateForm>)
PILQUAY_COLUMN_ENTRY(referenceComplexInputColumn, ComplexInputForm,
                     &referenceSamples<ComplexInputForm>)
PILQUAY_COLUMN_ENTRY(referenceComplexSystemColumn, ComplexSystemForm,
                     &referenceSamples<ComplexSystemForm>)
PILQUAY_COLUMN_ENTRY(referenceAllComplexColumn, AllComplexForm, &referenceSamples<AllComplexForm>)
