#ifndef FILTER_COMPLEX_STATE_KERNELS_H
#define FILTER_COMPLEX_STATE_KERNELS_H

#include <cstdint>

#include "complex_pair.h"

// One channel of complex data through a real system (A, B, C, D real). The
// states z and the outputs y are complex. Where a real coefficient meets a
// complex value it is taken as (c, +0) and its zero is multiplied; where both
// factors are real a single real product is formed. For k = 0 .. samples-1,
// with n = states, p the A*z temporary and q the B*x temporary:
//   t[j]   = (z[j].re*C[j] - z[j].im*0, z[j].im*C[j] + z[j].re*0)
//   s      = (...((+0 + t[0]) + t[1]) + ...) + t[n-1]      part by part
//   y[k]   = s + d                   feed-through added to the finished sum
//   p      = matVecRealByComplex(A, z)
//   q      = B * x[k]
//   z[i]   = p[i] + q[i]             all from the states before sample k
// Without states, y[k] = d alone and nothing else happens.
//
// The two kernels differ only in the input sample:
//                     filterComplexStateColumn    filterComplexInputColumn
//   x[k]              real                        complex
//   d                 D*x[k]                      (x.re*D - x.im*0, x.im*D + x.re*0)
//   y[k], no states   (D*x[k], +0 stored)         d
//   y[k], states      (s.re + d, s.im)            (s.re + d.re, s.im + d.im)
//   q                 matVecRealToComplex         matVecRealByComplex
//                     (+0 + B[i]*x[k], +0)
//
// Both run checkSystemShapes first. The two temporaries are allocated once
// per call, after the checks and only when there are states, and released
// A*z first. The samples of the general path run in the sample loop of the
// widest instruction set the processor has (complex_samples.h), which forms
// exactly these products and sums, several rows at a time; the zero-state
// path runs four samples per step.
void filterComplexStateColumn(ComplexPair* y, ComplexPair* z, const double* A, const double* B,
                              const double* C, const double* D, const double* x,
                              std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,
                              std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC,
                              std::int32_t rowsD, std::int32_t colsD, std::int32_t samples,
                              std::int32_t states);

void filterComplexInputColumn(ComplexPair* y, ComplexPair* z, const double* A, const double* B,
                              const double* C, const double* D, const ComplexPair* x,
                              std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,
                              std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC,
                              std::int32_t rowsD, std::int32_t colsD, std::int32_t samples,
                              std::int32_t states);

#endif
