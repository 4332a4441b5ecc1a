// Runs the sample loop built for the requested instruction set.
#include "real_samples.h"

#include "real_samples_isa.h"

// Hands one column's arguments unchanged to the loop built for isa. The avx512 and avx2 branches
// exist only in x86-64 builds with a GNU-compatible compiler; every other value or build falls
// through to the portable loop.
void filterRealSamples(VectorIsa isa, double* y, double* z, const double* A, const double* B,
                       const double* C, double d, const double* x, std::int32_t samples,
                       std::int32_t states, double* az, double* bx) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (isa == VectorIsa::avx512) {
        return filterRealSamplesAvx512(y, z, A, B, C, d, x, samples, states, az, bx);
    }
    if (isa == VectorIsa::avx2) {
        return filterRealSamplesAvx2(y, z, A, B, C, d, x, samples, states, az, bx);
    }
#endif
    (void)isa;
    filterRealSamplesPortable(y, z, A, B, C, d, x, samples, states, az, bx);
}
