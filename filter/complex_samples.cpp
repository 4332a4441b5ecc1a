// Runs the complex sample loops built for the requested instruction set.
#include "complex_samples.h"

#include "complex_samples_isa.h"

#if defined(__x86_64__) && defined(__GNUC__)
// Four entry points, one per complex form, hand their arguments unchanged to the loop whose name
// ends in the chosen instruction set. The macro reads a parameter that must be called isa, and it
// expands to several return statements, so it has to be the whole function body. An isa other than
// avx512 or avx2 falls through to Portable. The CPU is not tested here: the caller must pass a set
// that it can run.
#define PILQUAY_COMPLEX_DISPATCH(name, ...)                                \
    if (isa == VectorIsa::avx512) return name##Avx512(__VA_ARGS__);      \
    if (isa == VectorIsa::avx2) return name##Avx2(__VA_ARGS__);          \
    return name##Portable(__VA_ARGS__)
#else
// Names only the Portable loops, so this build needs no Avx2 or Avx512 symbols to link; the cast
// keeps the unused isa from raising a warning.
#define PILQUAY_COMPLEX_DISPATCH(name, ...) \
    (void)isa;                              \
    return name##Portable(__VA_ARGS__)
#endif

void filterComplexStateSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z, const double* A,
                               const double* B, const double* C, double D, const double* x,
                               std::int32_t samples, std::int32_t states, ComplexPair* az) {
    PILQUAY_COMPLEX_DISPATCH(filterComplexStateSamples, y, z, A, B, C, D, x, samples, states, az);
}

// Complex samples meet real coefficients taken as (a, +0): in InputForm, x = (inf, 1) with D = 2
// feeds through (inf, NaN), because inf*0 enters the imaginary part.
void filterComplexInputSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z, const double* A,
                               const double* B, const double* C, double D, const ComplexPair* x,
                               std::int32_t samples, std::int32_t states, ComplexPair* az) {
    PILQUAY_COMPLEX_DISPATCH(filterComplexInputSamples, y, z, A, B, C, D, x, samples, states, az);
}

void filterComplexSystemSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z,
                                const ComplexPair* A, const ComplexPair* B, const ComplexPair* C,
                                ComplexPair D, const double* x, std::int32_t samples,
                                std::int32_t states, ComplexPair* az) {
    PILQUAY_COMPLEX_DISPATCH(filterComplexSystemSamples, y, z, A, B, C, D, x, samples, states, az);
}

// Both parts mix in AllComplexForm: D = (1, 2) and x = (3, 4) feed through (3 - 8, 4 + 6) = (-5,
// 10).
void filterAllComplexSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z, const ComplexPair* A,
                             const ComplexPair* B, const ComplexPair* C, ComplexPair D,
                             const ComplexPair* x, std::int32_t samples, std::int32_t states,
                             ComplexPair* az) {
    PILQUAY_COMPLEX_DISPATCH(filterAllComplexSamples, y, z, A, B, C, D, x, samples, states, az);
}
