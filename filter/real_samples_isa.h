#ifndef FILTER_REAL_SAMPLES_ISA_H
#define FILTER_REAL_SAMPLES_ISA_H

#include <cstdint>

// The sample loop built for each instruction set (see real_samples.h). The
// wide ones exist on x86-64 only and must run only where the processor
// supports them.
void filterRealSamplesPortable(double* y, double* z, const double* A, const double* B,
                               const double* C, double d, const double* x, std::int32_t samples,
                               std::int32_t states, double* az, double* bx);
void filterRealSamplesAvx2(double* y, double* z, const double* A, const double* B,
                           const double* C, double d, const double* x, std::int32_t samples,
                           std::int32_t states, double* az, double* bx);
void filterRealSamplesAvx512(double* y, double* z, const double* A, const double* B,
                             const double* C, double d, const double* x, std::int32_t samples,
                             std::int32_t states, double* az, double* bx);

#endif
