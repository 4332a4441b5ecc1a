// The sample loop of RealForm (form_terms.h) for a system of N states known at
// compile time, with A, B, C, D and the states held in registers for the
// whole column. Rows of A*z are computed W at a time (Lanes<W>; W = 1 is
// scalar code), lanes past row N-1 padded with +0 and never stored. The
// operations and their order are the reference recursion's (reference.h),
// each row sum starting at its first product. The states go back to memory
// once, after the last sample; samples must be > 0.
//
// In vector registers the output rides in lane N as one more row, with C as
// its row of A and D as its element of B (reference.h says why that gives
// the output's bits); y is that lane after the update. The output's products
// then run in the lanes beside the rows', and its sum is not a second chain
// of n dependent scalar adds beside the rows' chains, with a lane extracted
// for every term. No row reads the lane, and it is never stored as a state.
// In scalar code (W = 1) the output sum is formed term by term.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

template <int N, int W>
PILQUAY_INLINE void filterRealSmall(double* y, double* z, const double* A, const double* B,
                                    const double* C, double d, const double* x,
                                    std::int32_t samples) {
    using L = Lanes<W>;
    using V = typename L::V;
    constexpr bool kOutputLane = W > 1;
    constexpr int R = (N + kOutputLane + W - 1) / W;  // registers per column of A
    V a[N][R], b[R], zs[R];
    double c[N];
#pragma GCC unroll 64
    for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) a[j][r] = L::loadFirst(A + j * N + r * W, N - r * W);
        if constexpr (kOutputLane) a[j][N / W][N % W] = C[j];
        c[j] = C[j];
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        b[r] = L::loadFirst(B + r * W, N - r * W);
        zs[r] = L::loadFirst(z + r * W, N - r * W);
    }
    if constexpr (kOutputLane) b[N / W][N % W] = d;

    for (std::int32_t k = 0; k < samples; ++k) {
        const double xk = x[k];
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
        // In scalar code the output sum after the row sums in program order:
        // the processor issues the oldest ready operation first, and the row
        // sums carry the chain from sample to sample.
        if constexpr (!kOutputLane) {
            double s = 0.0;
#pragma GCC unroll 64
            for (int j = 0; j < N; ++j)
                s = s + RealForm::outputTerm(c[j], L::lane(zs[j / W], j % W));
            y[k] = RealForm::output(s, RealForm::feedThrough(d, xk));
        }
        const V xv = L::splat(xk);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const V q = RealForm::inputTerm(b[r], xv);
            zs[r] = p[r] + q;
        }
        if constexpr (kOutputLane) y[k] = L::lane(zs[N / W], N % W);
    }

#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) L::storeFirst(z + r * W, zs[r], N - r * W);
}
