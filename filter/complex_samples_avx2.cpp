// The complex sample loops with 4 doubles (256-bit registers). Everything in this
// file, the inline helpers included, is compiled for that instruction set, and
// nothing of it is shared with other files (the helpers have internal
// linkage). The instruction set brings no fused multiply-add of its own, and
// contraction is off for the whole build, so every product is rounded before
// it is added or subtracted.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "complex_samples_body.h"

PILQUAY_COMPLEX_SAMPLES_BODY(Avx2, 4)

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
