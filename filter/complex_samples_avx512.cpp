// The complex sample loops with 8 doubles (512-bit registers), and 256-bit
// instructions on all 32 registers (avx512vl) for the smaller groups, so that
// no 512-bit instruction enters a loop that works 4 rows at a time.
// Everything in this file, the inline helpers included, is compiled for that
// instruction set, and nothing of it is shared with other files (the helpers
// have internal linkage). The instruction set brings no fused multiply-add of its own, and
// contraction is off for the whole build, so every product is rounded before
// it is added or subtracted.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512vl")
#endif

#include "complex_samples_body.h"

PILQUAY_COMPLEX_SAMPLES_BODY(Avx512, 8)

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
