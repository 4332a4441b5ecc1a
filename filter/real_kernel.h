#ifndef FILTER_REAL_KERNEL_H
#define FILTER_REAL_KERNEL_H

#include <cstdint>

// One channel of an all-real call. For k = 0 ... samples-1, with n = states:
//   s    = (...((+0 + C[0]*z[0]) + C[1]*z[1]) + ...) + C[n-1]*z[n-1]
//   y[k] = s + D*x[k]                      feed-through added to the finished sum
//   p[i] = (...((+0 + A(i,0)*z[0]) + ...) + A(i,n-1)*z[n-1]
//   q[i] = +0 + B[i]*x[k]
//   z[i] = p[i] + q[i]                      all from the states before sample k
// Without states, y[k] = D*x[k], the bare product (a -0 passes through).
void filterRealColumn(double* y, double* z, const double* A, const double* B, const double* C,
                      const double* D, const double* x, std::int32_t rowsA, std::int32_t colsA,
                      std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                      std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                      std::int32_t samples, std::int32_t states);

#endif
