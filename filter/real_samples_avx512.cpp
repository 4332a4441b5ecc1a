// The sample loop with eight doubles (512-bit registers). Everything in this file, the
// inline helpers included, is compiled for that instruction set, and nothing
// of it is shared with other files (the helpers have internal linkage). The
// instruction set brings no fused multiply-add of its own, and contraction is
// off for the whole build, so every product is rounded before it is added.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC target("avx512f")
#endif

#include "real_samples_body.h"
#include "real_samples_isa.h"

void filterRealSamplesAvx512(double* y, double* z, const double* A, const double* B,
                             const double* C, double d, const double* x, std::int32_t samples,
                             std::int32_t states, double* az, double* bx) {
    static_cast<void>(bx);  // the B*x terms stay in registers
    samplesFor<8>(y, z, A, B, C, d, x, samples, states, az);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
