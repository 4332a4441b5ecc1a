#ifndef FILTER_COMPLEX_ROWS_SMALL_H
#define FILTER_COMPLEX_ROWS_SMALL_H

// The sample loop of a complex kernel for a system of N states known at
// compile time, with A, B, C, D and the states held in registers for the
// whole column (F is the kernel's form, complex_forms.h). Rows of A*z are
// computed W at a time in split registers, natural lane order, lanes past
// row N-1 padded with +0 and never stored. For k = 0 ... samples-1:
//   s    = (...((+0 + t(C[0], z[0])) + t(C[1], z[1])) + ...) + t(C[N-1], z[N-1])
//   y[k] = F::output(s, D, x[k])             the feed-through added to the finished sum
//   p[i] = (...(t(A(i,0), z[0]) + t(A(i,1), z[1])) + ...) + t(A(i,N-1), z[N-1])
//   q[i] = F::inputTerm(B[i], x[k])          every part (product) + 0
//   z[i] = p[i] + q[i]                       from the states before sample k
// part by part, t being the form's row term. Each row sum starts at its
// first term rather than at +0 + that term (complex_samples.h says why this
// gives the same bits). The states go back to memory once, after the last
// sample; samples must be > 0.

#include <cstdint>

#include "complex_forms.h"

namespace {

template <class F, int N, int W>
PILQUAY_INLINE void filterComplexSmall(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                       const typename F::Coef* B, const typename F::Coef* C,
                                       typename F::Coef D, const typename F::Sample* x,
                                       std::int32_t samples) {
    using L = Lanes<W>;
    typedef typename F::template Block<W> Block;
    constexpr bool real = F::kRealCoefficients;
    constexpr int R = (N + W - 1) / W;  // register groups per column of A

    Block a[N][R], b[R];
    typename F::Coef c[N];
    Split<W> zs[R];
#pragma GCC unroll 64
    for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            a[j][r] = F::template loadFirstBlock<W>(A + j * N + r * W, N - r * W);
        c[j] = C[j];
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        b[r] = F::template loadFirstBlock<W>(B + r * W, N - r * W);
        zs[r] = loadFirstComplex<W>(z + r * W, N - r * W);
    }

    for (std::int32_t k = 0; k < samples; ++k) {
        const typename F::SampleValue xk = F::sample(x[k]);
        WithZeros v[N];
#pragma GCC unroll 64
        for (int j = 0; j < N; ++j)
            v[j] = withZeros<real>(L::lane(zs[j / W].re, j % W), L::lane(zs[j / W].im, j % W));

        ComplexPair s{0.0, 0.0};
#pragma GCC unroll 64
        for (int j = 0; j < N; ++j) {
            const ComplexPair t = F::outputTerm(c[j], v[j]);
            s.re = s.re + t.re;
            s.im = s.im + t.im;
        }
        y[k] = F::output(s, D, xk);

        Split<W> p[R];
        const Spread<W> v0 = spread<W, real>(v[0]);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) p[r] = F::template rowTerm<W>(a[0][r], v0);
#pragma GCC unroll 64
        for (int j = 1; j < N; ++j) {
            const Spread<W> vj = spread<W, real>(v[j]);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const Split<W> t = F::template rowTerm<W>(a[j][r], vj);
                p[r].re = t.re + p[r].re;
                p[r].im = t.im + p[r].im;
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const Split<W> q = F::template inputTerm<W>(b[r], xk);
            zs[r].re = p[r].re + q.re;
            zs[r].im = p[r].im + q.im;
        }
    }

#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) storeFirstComplex<W>(z + r * W, zs[r], N - r * W);
}

}  // namespace

#endif
