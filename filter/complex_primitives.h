#ifndef FILTER_COMPLEX_PRIMITIVES_H
#define FILTER_COMPLEX_PRIMITIVES_H

#include <cstdint>

#include "filter/complex_pair.h"

// Column-major matrix times vector with a complex result. All four products
// share one frame: result[0 .. rows-1] is cleared to (+0, +0) (also when
// cols <= 0), then for j = 0 .. cols-1 and within it i = 0 .. rows-1 the
// product p of a = M(i,j) and v = vector[j] is formed and added:
//   result[i].re = p.re + result[i].re,  result[i].im = p.im + result[i].im
// so every part is (((+0 + p0) + p1) + ...) and is never -0. M is read once,
// in storage order; rows is its column stride. rows <= 0 writes nothing.
// result must not overlap M or the vector: it is cleared before they are read.
// They differ only in p, whose terms decide where an infinity or a NaN of one
// part spreads to the other part.

// Real matrix, real vector: p.re = a*x. No imaginary term exists, so the
// imaginary parts stay the +0 of the clearing, whatever a*x is.
void matVecRealToComplex(ComplexPair* result, const double* matrix, const double* vector,
                         std::int32_t rows, std::int32_t cols);

// Real matrix, complex vector, a taken as (a, +0) with its zero multiplied:
//   p.re = v.re*a - v.im*0,  p.im = v.im*a + v.re*0
// An infinite or NaN part of v turns the other part of p into NaN.
void matVecRealByComplex(ComplexPair* result, const double* matrix, const ComplexPair* vector,
                         std::int32_t rows, std::int32_t cols);

// Complex matrix, real vector, both parts of a scaled by x directly:
//   p.re = a.re*x,  p.im = a.im*x
void matVecComplexByReal(ComplexPair* result, const ComplexPair* matrix, const double* vector,
                         std::int32_t rows, std::int32_t cols);

// Complex matrix, complex vector:
//   p.re = v.re*a.re - v.im*a.im,  p.im = v.im*a.re + v.re*a.im
void matVecComplexByComplex(ComplexPair* result, const ComplexPair* matrix,
                            const ComplexPair* vector, std::int32_t rows, std::int32_t cols);

// result[i] = (first[i].re + second[i].re, first[i].im + second[i].im) for
// i = 0 .. count-1; both parts are formed before the element is stored, so
// result may be either operand.
void addComplex(ComplexPair* result, const ComplexPair* first, const ComplexPair* second,
                std::int32_t count);

#endif
