// The complex-state form's fast loops, once per target (target_loops_complex.h).
#define PILQUAY_COMPLEX_LOOPS_FORM ComplexState
#include "filter/target_loops_complex.h"
