#ifndef FILTER_COMPLEX_SAMPLES_ISA_H
#define FILTER_COMPLEX_SAMPLES_ISA_H

#include <cstdint>

#include "complex_pair.h"

// The complex sample loops built for each instruction set (see
// complex_samples.h), one macro use per set so that the four kernels keep
// one signature each. The wide sets exist on x86-64 only and must run only
// where the processor supports them.
#define PILQUAY_COMPLEX_SAMPLES(Isa)                                                             \
    void filterComplexStateSamples##Isa(ComplexPair* y, ComplexPair* z, const double* A,         \
                                        const double* B, const double* C, double D,              \
                                        const double* x, std::int32_t samples,                   \
                                        std::int32_t states, ComplexPair* az);                   \
    void filterComplexInputSamples##Isa(ComplexPair* y, ComplexPair* z, const double* A,         \
                                        const double* B, const double* C, double D,              \
                                        const ComplexPair* x, std::int32_t samples,              \
                                        std::int32_t states, ComplexPair* az);                   \
    void filterComplexSystemSamples##Isa(ComplexPair* y, ComplexPair* z, const ComplexPair* A,   \
                                         const ComplexPair* B, const ComplexPair* C,             \
                                         ComplexPair D, const double* x, std::int32_t samples,   \
                                         std::int32_t states, ComplexPair* az);                  \
    void filterAllComplexSamples##Isa(ComplexPair* y, ComplexPair* z, const ComplexPair* A,      \
                                      const ComplexPair* B, const ComplexPair* C, ComplexPair D, \
                                      const ComplexPair* x, std::int32_t samples,                \
                                      std::int32_t states, ComplexPair* az);

PILQUAY_COMPLEX_SAMPLES(Portable)
PILQUAY_COMPLEX_SAMPLES(Avx2)
PILQUAY_COMPLEX_SAMPLES(Avx512)

#undef PILQUAY_COMPLEX_SAMPLES

#endif
