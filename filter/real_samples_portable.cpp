// The sample loop in the baseline instruction set: pairs of doubles, which
// every x86-64 processor has and other processors' compilers lower to their
// own registers.
#include "real_samples_body.h"
#include "real_samples_isa.h"

void filterRealSamplesPortable(double* y, double* z, const double* A, const double* B,
                               const double* C, double d, const double* x, std::int32_t samples,
                               std::int32_t states, double* az, double* bx) {
    static_cast<void>(bx);  // the B*x terms stay in registers
    samplesFor<2>(y, z, A, B, C, d, x, samples, states, az);
}
