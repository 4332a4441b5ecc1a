// The complex-input form's fast loops, once per target (target_loops_complex.h).
#define PILQUAY_COMPLEX_LOOPS_FORM ComplexInput
#include "filter/target_loops_complex.h"
