// The complex sample loops in the baseline instruction set: pairs of
// doubles, which every x86-64 processor has and other processors' compilers
// lower to their own registers.
#include "complex_samples_body.h"

PILQUAY_COMPLEX_SAMPLES_BODY(Portable, 2)
