#ifndef FILTER_FORMS_H
#define FILTER_FORMS_H

// The five arithmetic forms (form_terms.h) for the scalar code: the column
// frame, the reference recursion and the loop tables.
#include "filter/complex_pair.h"

#define PILQUAY_INLINE inline __attribute__((always_inline))

#include "filter/form_terms.h"

#endif
