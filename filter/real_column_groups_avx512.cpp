// The column-group loop with eight columns per group, in 512-bit registers. Everything in this
// file, the inline helpers included, is compiled for that instruction set
// and has internal linkage. Contraction is off for the whole build, so every
// product is rounded before it is added.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC target("avx512f")
#endif

#include "real_column_groups_body.h"
#include "real_column_groups_isa.h"

std::int64_t filterRealColumnGroupsAvx512(double* y, double* z, const double* A, const double* B,
                                        const double* C, double d, const double* x,
                                        std::int32_t samples, std::int32_t states,
                                        std::int64_t columns) {
    return columnGroupsFor<8>(y, z, A, B, C, d, x, samples, states, columns);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
