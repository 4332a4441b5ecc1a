#ifndef FILTER_COMPLEX_SYSTEM_KERNELS_H
#define FILTER_COMPLEX_SYSTEM_KERNELS_H

#include <cstdint>

#include "complex_pair.h"

// One channel through a complex system: A, B, C, D, the states z and the
// outputs y are all complex (an operand that is real in the host arrives
// with +0 imaginary parts and takes part like any other). No term with a
// constant zero factor is formed: a real sample scales both parts of D and
// of B directly. For k = 0 .. samples-1, with n = states, p the A*z
// temporary and q the B*x temporary:
//   t[j]   = (C[j].re*z[j].re - C[j].im*z[j].im, C[j].re*z[j].im + C[j].im*z[j].re)
//   s      = (...((+0 + t[0]) + t[1]) + ...) + t[n-1]      part by part
//   y[k]   = (s.re + d.re, s.im + d.im)   feed-through added to the finished sum
//   p      = matVecComplexByComplex(A, z)
//   q      = B * x[k]
//   z[i]   = p[i] + q[i]                  all from the states before sample k
// Without states, y[k] = d alone and nothing else happens.
//
// The two kernels differ only in the input sample:
//              filterComplexSystemColumn    filterAllComplexColumn
//   x[k]       real                         complex
//   d          (D.re*x[k], D.im*x[k])       (D.re*x.re - D.im*x.im, D.re*x.im + D.im*x.re)
//   q          matVecComplexByReal          matVecComplexByComplex
//
// Both run checkSystemShapes first. The two temporaries are allocated once
// per call, after the checks and only when there are states, and released
// A*z first. The samples of the general path run in the sample loop of the
// widest instruction set the processor has (complex_samples.h), which forms
// exactly these products and sums, several rows at a time; the zero-state
// path runs four samples per step.
void filterComplexSystemColumn(ComplexPair* y, ComplexPair* z, const ComplexPair* A,
                               const ComplexPair* B, const ComplexPair* C, const ComplexPair* D,
                               const double* x, std::int32_t rowsA, std::int32_t colsA,
                               std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                               std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                               std::int32_t samples, std::int32_t states);

void filterAllComplexColumn(ComplexPair* y, ComplexPair* z, const ComplexPair* A,
                            const ComplexPair* B, const ComplexPair* C, const ComplexPair* D,
                            const ComplexPair* x, std::int32_t rowsA, std::int32_t colsA,
                            std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                            std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                            std::int32_t samples, std::int32_t states);

#endif
