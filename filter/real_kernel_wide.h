#ifndef FILTER_REAL_KERNEL_WIDE_H
#define FILTER_REAL_KERNEL_WIDE_H

// The sample loop of filterRealColumn for n states known at run time
// (n >= W), with the rows of A*z computed W at a time (Lanes<W>). For
// k = 0 ... samples-1:
//   s    = (...((+0 + C[0]*z[0]) + C[1]*z[1]) + ...) + C[n-1]*z[n-1]
//   y[k] = s + D*x[k]
//   p[i] = (...((+0 + A(i,0)*z[0]) + A(i,1)*z[1]) + ...) + A(i,n-1)*z[n-1]
//   q[i] = +0 + B[i]*x[k]
//   z[i] = p[i] + q[i]
// Each row sum starts at its first product, which gives z[i] the same bits
// as the +0 start (real_samples.h says why).
// The output sum runs in the same pass over j as the row sums, so that its
// dependent adds overlap theirs. A group of rows starts at row
// min(r*W, n-W): when W does not divide n the last group overlaps the one
// before it, and the overlapping rows are computed twice by the same
// operations, so both stores write the same bits and nothing is read or
// written past row n-1.

#include <cstdint>

#include "real_lanes.h"

namespace {

// The first row of a group: its own place, or the last place where a group
// still ends inside the rows.
PILQUAY_INLINE std::int32_t firstRow(std::int32_t row, std::int32_t last) {
    return row < last ? row : last;
}

// R groups of W rows cover all n rows (n <= R*W): the row sums stay in
// registers and the new states are stored straight after the last column.
template <int W, int R>
PILQUAY_INLINE void filterRealWide(double* y, double* z, const double* A, const double* B,
                                   const double* C, double d, const double* x,
                                   std::int32_t samples, std::int32_t n) {
    using L = Lanes<W>;
    using V = typename L::V;
    const V zero = L::splat(0.0);
    std::int32_t first[R];
    V b[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        first[r] = firstRow(r * W, n - W);
        b[r] = L::load(B + first[r]);
    }

    for (std::int32_t k = 0; k < samples; ++k) {
        const double xk = x[k];
        double s = 0.0;
        V p[R];
        const double z0 = z[0];
        s = s + C[0] * z0;
        const V z0v = L::splat(z0);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) p[r] = L::load(A + first[r]) * z0v;
        const double* column = A + n;
        for (std::int32_t j = 1; j < n; ++j, column += n) {
            const double zj = z[j];
            s = s + C[j] * zj;
            const V zv = L::splat(zj);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) p[r] = L::load(column + first[r]) * zv + p[r];
        }
        y[k] = s + d * xk;

        const V xv = L::splat(xk);
        V next[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const V q = b[r] * xv + zero;
            next[r] = p[r] + q;
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) L::store(z + first[r], next[r]);
    }
}

// More rows than registers: blocks of K groups (K*W rows, n > K*W), the last
// block shifted back to end at row n-1. Each block's row sums go to the A*z
// temporary az, then the states are updated group by group from it.
template <int W, int K>
PILQUAY_INLINE void filterRealBlocked(double* y, double* z, const double* A, const double* B,
                                      const double* C, double d, const double* x,
                                      std::int32_t samples, std::int32_t n, double* az) {
    using L = Lanes<W>;
    using V = typename L::V;
    const V zero = L::splat(0.0);
    constexpr std::int32_t kBlockRows = K * W;

    for (std::int32_t k = 0; k < samples; ++k) {
        const double xk = x[k];
        double s = 0.0;
        for (std::int32_t start = 0;; start += kBlockRows) {
            const std::int32_t top = firstRow(start, n - kBlockRows);
            V p[K];
            const double z0 = z[0];
            const V z0v = L::splat(z0);
#pragma GCC unroll 8
            for (int r = 0; r < K; ++r) p[r] = L::load(A + top + r * W) * z0v;
            const double* column = A + top + n;
            if (start == 0) {
                s = s + C[0] * z0;
                for (std::int32_t j = 1; j < n; ++j, column += n) {
                    const double zj = z[j];
                    s = s + C[j] * zj;
                    const V zv = L::splat(zj);
#pragma GCC unroll 8
                    for (int r = 0; r < K; ++r) p[r] = L::load(column + r * W) * zv + p[r];
                }
            } else {
                for (std::int32_t j = 1; j < n; ++j, column += n) {
                    const V zv = L::splat(z[j]);
#pragma GCC unroll 8
                    for (int r = 0; r < K; ++r) p[r] = L::load(column + r * W) * zv + p[r];
                }
            }
#pragma GCC unroll 8
            for (int r = 0; r < K; ++r) L::store(az + top + r * W, p[r]);
            if (top + kBlockRows >= n) break;
        }
        y[k] = s + d * xk;

        const V xv = L::splat(xk);
        for (std::int32_t i = 0;; i += W) {
            const std::int32_t row = firstRow(i, n - W);
            const V q = L::load(B + row) * xv + zero;
            L::store(z + row, L::load(az + row) + q);
            if (row + W >= n) break;
        }
    }
}

}  // namespace

#endif
