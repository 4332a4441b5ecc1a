// The sample loop of RealForm (form_terms.h) for a system of N states known at
// compile time, with A, B, C, D and the states held in registers for the
// whole column. Rows of A*z are computed W at a time (Lanes<W>; W = 1 is
// scalar code), lanes past row N-1 padded with +0 and never stored.
// For k = 0 ... samples-1:
//   s    = (...((+0 + C[0]*z[0]) + C[1]*z[1]) + ...) + C[N-1]*z[N-1]
//   y[k] = s + D*x[k]
//   p[i] = (...((+0 + A(i,0)*z[0]) + A(i,1)*z[1]) + ...) + A(i,N-1)*z[N-1]
//   q[i] = +0 + B[i]*x[k]
//   z[i] = p[i] + q[i]
// Each row sum starts at its first product, which gives z[i] the same bits
// as the +0 start (reference.h says why). The states go back to memory
// once, after the last sample; samples must be > 0.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

template <int N, int W>
PILQUAY_INLINE void filterRealSmall(double* y, double* z, const double* A, const double* B,
                                    const double* C, double d, const double* x,
                                    std::int32_t samples) {
    using L = Lanes<W>;
    using V = typename L::V;
    constexpr int R = (N + W - 1) / W;  // registers per column of A
    V a[N][R], b[R], zs[R];
    double c[N];
#pragma GCC unroll 64
    for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) a[j][r] = L::loadFirst(A + j * N + r * W, N - r * W);
        c[j] = C[j];
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        b[r] = L::loadFirst(B + r * W, N - r * W);
        zs[r] = L::loadFirst(z + r * W, N - r * W);
    }

    for (std::int32_t k = 0; k < samples; ++k) {
        const double xk = x[k];
        double s = 0.0;
#pragma GCC unroll 64
        for (int j = 0; j < N; ++j) s = s + RealForm::outputTerm(c[j], L::lane(zs[j / W], j % W));
        y[k] = RealForm::output(s, RealForm::feedThrough(d, xk));

        V p[R];
        const V z0 = L::splat(L::lane(zs[0], 0));
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) p[r] = RealForm::rowTerm(a[0][r], z0);
#pragma GCC unroll 64
        for (int j = 1; j < N; ++j) {
            const V zj = L::splat(L::lane(zs[j / W], j % W));
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) p[r] = RealForm::rowTerm(a[j][r], zj) + p[r];
        }
        const V xv = L::splat(xk);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const V q = RealForm::inputTerm(b[r], xv);
            zs[r] = p[r] + q;
        }
    }

#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) L::storeFirst(z + r * W, zs[r], N - r * W);
}

