// The sample loop of a complex kernel for n states known at run time
// (n >= W), A read from memory every sample and the rows of A*z computed W
// at a time in split registers (F is the kernel's form, form_terms.h, in its
// lanes, complex_lane_forms.h). Compiled once per target (no include guard).
// The operations and their order are the reference recursion's
// (reference.h), part by part, each row sum starting at its first term. The
// output sum comes first, its terms formed W columns at a time; only its
// adds run one by one. A
// group of rows starts at row min(g*W, n-W): when W does not divide n the
// last group overlaps the one before it, and the overlapping rows are
// computed twice by the same operations, so both stores write the same
// bits and nothing is read or written past row n-1.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

PILQUAY_INLINE std::int32_t groupStart(std::int32_t row, std::int32_t last) {
    return row < last ? row : last;
}

// The output sum s = C*z, which starts at +0: the terms of W columns at a
// time are formed lane by lane (they are independent products), then added
// to s one at a time in column order; the last columns term by term.
template <class F, int W>
PILQUAY_INLINE ComplexPair complexOutputSum(const typename F::Coef* C, const ComplexPair* z,
                                            std::int32_t n) {
    using L = Lanes<W>;
    ComplexPair s{0.0, 0.0};
    std::int32_t j = 0;
    for (; n - j >= W; j += W) {
        const Split<W> t = F::template outputTerms<W>(F::template loadNaturalBlock<W>(C + j),
                                                      Pack<W>::loadNatural(z + j));
#pragma GCC unroll 8
        for (int m = 0; m < W; ++m) {
            s.re = s.re + L::lane(t.re, m);
            s.im = s.im + L::lane(t.im, m);
        }
    }
    for (; j < n; ++j) {
        const ComplexPair t = F::scalarOutputTerm(C[j], z[j]);
        s.re = s.re + t.re;
        s.im = s.im + t.im;
    }
    return s;
}

// The row sums p[0..G-1] of the W-row groups that start at first[0..G-1],
// over all n columns.
template <class F, int W, int G>
PILQUAY_INLINE void complexRowSums(Split<W>* p, const typename F::Coef* A, const ComplexPair* z,
                                   const std::int32_t* first, std::int32_t n) {
    constexpr bool real = F::kRealCoefficients;
    {
        const WithZeros<double> v = F::state(z[0]);
        const Spread<W> vs = spread<W, real>(v);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g)
            p[g] = F::rowTerm(F::template loadBlock<W>(A + first[g]), vs);
    }
    const typename F::Coef* column = A + n;
    for (std::int32_t j = 1; j < n; ++j, column += n) {
        const WithZeros<double> v = F::state(z[j]);
        const Spread<W> vs = spread<W, real>(v);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            const Split<W> t = F::rowTerm(F::template loadBlock<W>(column + first[g]), vs);
            p[g].re = t.re + p[g].re;
            p[g].im = t.im + p[g].im;
        }
    }
}

// Where the row sums fill the registers (the most groups a target takes:
// 2G sums, the spread state and a column being loaded and unpacked), the
// column loop of a sample runs in a function of its own, never inlined.
// Inlined into the sample loop, values that loop keeps for every sample
// (D, the +0 of the input terms) can stay in registers across the column
// loop, and columns of A are then loaded twice. In its own function nothing
// else is live there. With fewer groups there is room, and the call would
// cost more than it saves.

// The new states of all R groups from their row sums p and the sample xk:
// input terms, stores.
template <class F, int W, int R, class X>
PILQUAY_INLINE void complexStoreStates(ComplexPair* z, const typename F::Coef* B,
                                       const Split<W>* p, const X& xk,
                                       const std::int32_t* first) {
    Split<W> next[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const Split<W> q = F::template inputTerms<W>(F::template loadBlock<W>(B + first[r]), xk);
        next[r].re = p[r].re + q.re;
        next[r].im = p[r].im + q.im;
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) F::template storeRows<W>(z + first[r], next[r]);
}

// The new states of all R groups for the sample at x, apart. The sample is
// read only after the column loop, so that it is not held in a register
// across it either.
template <class F, int W, int R>
__attribute__((noinline)) void complexNextStatesApart(ComplexPair* z, const typename F::Coef* A,
                                                      const typename F::Coef* B,
                                                      const typename F::Sample* x,
                                                      const std::int32_t* first, std::int32_t n) {
    Split<W> p[R];
    complexRowSums<F, W, R>(p, A, z, first, n);
    complexStoreStates<F, W, R>(z, B, p, F::sample(*x), first);
}

// The row sums of the K groups from row top on, stored to az.
template <class F, int W, int K>
__attribute__((noinline)) void complexBlockRowSums(ComplexPair* az, const typename F::Coef* A,
                                                   const ComplexPair* z, std::int32_t top,
                                                   std::int32_t n) {
    std::int32_t first[K];
#pragma GCC unroll 8
    for (int g = 0; g < K; ++g) first[g] = top + g * W;
    Split<W> p[K];
    complexRowSums<F, W, K>(p, A, z, first, n);
#pragma GCC unroll 8
    for (int g = 0; g < K; ++g) F::template storeRows<W>(az + first[g], p[g]);
}

// R groups of W rows cover all n rows (n <= R*W): the row sums stay in
// registers and the new states are stored straight after the last column.
// full: R is the most groups the target takes (see above).
template <class F, int W, int R, bool full>
PILQUAY_INLINE void filterComplexWide(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                      const typename F::Coef* B, const typename F::Coef* C,
                                      typename F::Coef D, const typename F::Sample* x,
                                      std::int32_t samples, std::int32_t n) {
    std::int32_t first[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) first[r] = groupStart(r * W, n - W);

    for (std::int32_t k = 0; k < samples; ++k) {
        const auto xk = F::sample(x[k]);
        y[k] = F::finish(complexOutputSum<F, W>(C, z, n), D, xk);
        if constexpr (full) {
            complexNextStatesApart<F, W, R>(z, A, B, x + k, first, n);
        } else {
            Split<W> p[R];
            complexRowSums<F, W, R>(p, A, z, first, n);
            complexStoreStates<F, W, R>(z, B, p, xk, first);
        }
    }
}

// More rows than registers: blocks of K groups (K*W rows, n > K*W), the
// last block shifted back to end at row n-1. Each block's row sums go to the
// A*z temporary az, then the states are updated group by group from it.
template <class F, int W, int K>
PILQUAY_INLINE void filterComplexBlocked(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                         const typename F::Coef* B, const typename F::Coef* C,
                                         typename F::Coef D, const typename F::Sample* x,
                                         std::int32_t samples, std::int32_t n, ComplexPair* az) {
    constexpr std::int32_t kBlockRows = K * W;

    for (std::int32_t k = 0; k < samples; ++k) {
        const auto xk = F::sample(x[k]);
        y[k] = F::finish(complexOutputSum<F, W>(C, z, n), D, xk);
        for (std::int32_t start = 0;; start += kBlockRows) {
            const std::int32_t top = groupStart(start, n - kBlockRows);
            complexBlockRowSums<F, W, K>(az, A, z, top, n);
            if (top + kBlockRows >= n) break;
        }

        for (std::int32_t i = 0;; i += W) {
            const std::int32_t row = groupStart(i, n - W);
            const Split<W> p = F::template loadRows<W>(az + row);
            const Split<W> q = F::template inputTerms<W>(F::template loadBlock<W>(B + row), xk);
            F::template storeRows<W>(z + row, Split<W>{p.re + q.re, p.im + q.im});
            if (row + W >= n) break;
        }
    }
}

