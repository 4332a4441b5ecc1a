#ifndef FILTER_REAL_PRIMITIVES_H
#define FILTER_REAL_PRIMITIVES_H

#include <cstdint>

// s = (...((+0 + a[0]*b[0]) + a[1]*b[1]) + ...) + a[count-1]*b[count-1]
// One running sum: partial sums would round differently.
double dotReal(const double* a, const double* b, std::int32_t count);

// result[i] = (...((+0 + M(i,0)*v[0]) + M(i,1)*v[1]) + ...) + M(i,cols-1)*v[cols-1]
// M is column-major with rows as its column stride; it is read once, in
// storage order. result must not overlap M or v: it is cleared first.
void matVecReal(double* result, const double* matrix, const double* vector, std::int32_t rows,
                std::int32_t cols);

// result[i] = first[i] + second[i], in increasing i; result may be either operand.
void addReal(double* result, const double* first, const double* second, std::int32_t count);

#endif
