#ifndef FILTER_REAL_SAMPLES_H
#define FILTER_REAL_SAMPLES_H

#include <cstdint>

#include "cpu_dispatch.h"

// The general path's sample loop of filterRealColumn, for states >= 1 and
// samples >= 1, built for the instruction set isa (which the processor must
// support). For k = 0 ... samples-1:
//   s    = (...((+0 + C[0]*z[0]) + C[1]*z[1]) + ...) + C[n-1]*z[n-1]
//   y[k] = s + d*x[k]
//   p[i] = (...((+0 + A(i,0)*z[0]) + A(i,1)*z[1]) + ...) + A(i,n-1)*z[n-1]
//   q[i] = +0 + B[i]*x[k]
//   z[i] = p[i] + q[i]
// Every instruction set gives the same bits: only how many rows are worked
// at once differs.
//
// The loops start each row sum p[i] at its first product A(i,0)*z[0]
// rather than at +0 + A(i,0)*z[0]. The two running sums can differ only in
// the sign of a zero: while every term so far is -0, the sum without the +0
// is -0 and the sum with it is +0; any other term makes them equal from then
// on. The state add then takes q[i] = +0 + B[i]*x[k], which is never -0
// (round to nearest gives -0 for a sum only when both terms are -0), and
// -0 + q and +0 + q are the same for every such q. So z[i] gets the same
// bits, and each sample has one dependent add fewer on the way from the
// states to the next states. The output sum keeps its +0 start, since
// D*x[k] can be -0. az and bx (n values each) are the A*z and B*x
// temporaries: az holds the row sums when they do not fit in registers; the
// B*x terms always stay in registers.
void filterRealSamples(VectorIsa isa, double* y, double* z, const double* A, const double* B,
                       const double* C, double d, const double* x, std::int32_t samples,
                       std::int32_t states, double* az, double* bx);

#endif
