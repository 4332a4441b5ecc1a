// The sample loop of a complex kernel for a system of N states known at
// compile time, with A, B, C, D and the states held in registers for the
// whole column (F is the kernel's form, form_terms.h, in its lanes,
// complex_lane_forms.h). Rows of A*z are computed W at a time in split
// registers, natural lane order, lanes past row N-1 padded with +0 and never
// stored. Compiled once per target (no include guard). The operations and
// their order are the reference recursion's (reference.h), part by part,
// each row sum starting at its first term. The states go back to memory
// once, after the last sample; samples must be > 0.
//
// When the row registers have a lane to spare (N not a multiple of W), the
// output rides in lane N as one more row, with C as its row of A and D as
// its element of B (reference.h says why that gives the output's bits); y
// is that lane's sum + 0, the update of the imaginary part in the
// complex-state form. No row reads the lane, and it is never stored as a
// state.
//
// Otherwise the output terms are formed lane by lane from the state
// registers (they are independent products) and added to s one at a time
// in column order.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

template <class F, int N, int W>
PILQUAY_INLINE void filterComplexSmall(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                       const typename F::Coef* B, const typename F::Coef* C,
                                       typename F::Coef D, const typename F::Sample* x,
                                       std::int32_t samples) {
    using L = Lanes<W>;
    typedef typename F::template Block<W> Block;
    constexpr bool real = F::kRealCoefficients;
    constexpr int R = (N + W - 1) / W;  // register groups per column of A
    constexpr bool kOutputLane = R * W > N;

    Block a[N][R], b[R], c[R];
    Split<W> zs[R];
#pragma GCC unroll 64
    for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            a[j][r] = F::template loadFirstBlock<W>(A + j * N + r * W, N - r * W);
        if constexpr (kOutputLane) F::template setBlockLane<W>(a[j][N / W], N % W, C[j]);
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        c[r] = F::template loadFirstBlock<W>(C + r * W, N - r * W);
        b[r] = F::template loadFirstBlock<W>(B + r * W, N - r * W);
        zs[r] = loadFirstComplex<W>(z + r * W, N - r * W);
    }
    if constexpr (kOutputLane) F::template setBlockLane<W>(b[N / W], N % W, D);

    for (std::int32_t k = 0; k < samples; ++k) {
        const auto xk = F::sample(x[k]);
        // The states' products by +0 (real coefficients only), all lanes at
        // once; lane j serves column j, as z[j] does.
        Split<W> zeros[R]{};
        if constexpr (real) {
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
                zeros[r] = {zs[r].re * L::splat(kFormZero), zs[r].im * L::splat(kFormZero)};
        }
        auto column = [&](int j) {
            Spread<W> v{};
            v.re = L::splat(L::lane(zs[j / W].re, j % W));
            v.im = L::splat(L::lane(zs[j / W].im, j % W));
            if constexpr (real) {
                v.reZero = L::splat(L::lane(zeros[j / W].re, j % W));
                v.imZero = L::splat(L::lane(zeros[j / W].im, j % W));
            }
            return v;
        };

        if constexpr (!kOutputLane) {
            ComplexPair s{0.0, 0.0};
            // The output terms lane by lane, then added one at a time.
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const Split<W> t = F::template outputTerms<W>(c[r], zs[r]);
#pragma GCC unroll 8
                for (int m = 0; m < W; ++m) {
                    s.re = s.re + L::lane(t.re, m);
                    s.im = s.im + L::lane(t.im, m);
                }
            }
            y[k] = F::finish(s, D, xk);
        }

        Split<W> p[R];
        const Spread<W> v0 = column(0);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) p[r] = F::rowTerm(a[0][r], v0);
#pragma GCC unroll 64
        for (int j = 1; j < N; ++j) {
            const Spread<W> vj = column(j);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const Split<W> t = F::rowTerm(a[j][r], vj);
                p[r].re = t.re + p[r].re;
                p[r].im = t.im + p[r].im;
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const Split<W> q = F::template inputTerms<W>(b[r], xk);
            zs[r].re = p[r].re + q.re;
            zs[r].im = p[r].im + q.im;
        }
        if constexpr (kOutputLane) {
            y[k].re = L::lane(zs[N / W].re, N % W);
            y[k].im = L::lane(zs[N / W].im, N % W);
        }
    }

#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) storeFirstComplex<W>(z + r * W, zs[r], N - r * W);
}

