// The sample loop of RealForm (form_terms.h) for n states known at run time
// (n >= W), with the rows of A*z computed W at a time (Lanes<W>). The
// operations and their order are the reference recursion's (reference.h),
// each row sum starting at its first product. A group of rows starts at row
// min(r*W, n-W): when W does not divide n the last group overlaps the one
// before it, and the overlapping rows are computed twice by the same
// operations, so both stores write the same bits and nothing is read or
// written past row n-1.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

// The first row of a group: its own place, or the last place where a group
// still ends inside the rows.
PILQUAY_INLINE std::int32_t firstRow(std::int32_t row, std::int32_t last) {
    return row < last ? row : last;
}

// Up to this many groups, the output sum is formed before the row sums.
constexpr int kOutputSumFirst = 4;

// R groups of W rows cover all n rows (n <= R*W): the row sums stay in
// registers and the new states are stored straight after the last column.
// With few groups the products of the output sum are formed a group at a
// time as well and added one by one; the whole sample fits in the
// processor's window, so the sum's chain overlaps the row sums'.
template <int W, int R>
PILQUAY_INLINE void filterRealWide(double* y, double* z, const double* A, const double* B,
                                   const double* C, double d, const double* x,
                                   std::int32_t samples, std::int32_t n) {
    using L = Lanes<W>;
    using V = typename L::V;
    // Group r starts at row r*W, the last group at row n-W.
    const std::int32_t last = n - W;
    auto firstOf = [last](int r) { return r < R - 1 ? r * W : last; };
    V b[R], c[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        b[r] = L::load(B + firstOf(r));
        c[r] = L::load(C + firstOf(r));
    }
    // The output terms C[j]*z[j] are formed a group at a time, except those
    // of a last group that overlaps the one before it: one by one.
    const bool lastWhole = last == (R - 1) * W;

    for (std::int32_t k = 0; k < samples; ++k) {
        const double xk = x[k];
        // The output sum first, its terms in increasing j, each added alone
        // (with more groups, in the pass over j below: see its comment).
        double s = 0.0;
        if (R <= kOutputSumFirst) {
#pragma GCC unroll 8
            for (int r = 0; r < R - 1; ++r) {
                const V t = RealForm::outputTerm(c[r], L::load(z + r * W));
#pragma GCC unroll 8
                for (int i = 0; i < W; ++i) s = s + L::lane(t, i);
            }
            if (lastWhole) {
                const V t = RealForm::outputTerm(c[R - 1], L::load(z + last));
#pragma GCC unroll 8
                for (int i = 0; i < W; ++i) s = s + L::lane(t, i);
            } else {
                for (std::int32_t j = (R - 1) * W; j < n; ++j) s = s + RealForm::outputTerm(C[j], z[j]);
            }
        }

        V p[R];
        const V z0v = L::splat(z[0]);
        if (R > kOutputSumFirst) s = s + RealForm::outputTerm(C[0], z[0]);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) p[r] = RealForm::rowTerm(L::load(A + firstOf(r)), z0v);
        const double* column = A + n;
        for (std::int32_t j = 1; j < n; ++j, column += n) {
            const double zj = z[j];
            // Many groups: the output sum's long chain of dependent adds runs
            // beside the row sums here, instead of filling the processor's
            // window ahead of them.
            if (R > kOutputSumFirst) s = s + RealForm::outputTerm(C[j], zj);
            const V zv = L::splat(zj);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) p[r] = RealForm::rowTerm(L::load(column + firstOf(r)), zv) + p[r];
        }
        y[k] = RealForm::output(s, RealForm::feedThrough(d, xk));

        const V xv = L::splat(xk);
        V next[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const V q = RealForm::inputTerm(b[r], xv);
            next[r] = p[r] + q;
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) L::store(z + firstOf(r), next[r]);
    }
}

// More rows than registers: blocks of K groups (K*W rows, n > K*W), the last
// block shifted back to end at row n-1. Each block's row sums go to the A*z
// temporary az, then the states are updated group by group from it. The
// output sum runs in the first block's pass over j, so that its long chain of
// dependent adds overlaps the row sums instead of holding up the window.
template <int W, int K>
PILQUAY_INLINE void filterRealBlocked(double* y, double* z, const double* A, const double* B,
                                      const double* C, double d, const double* x,
                                      std::int32_t samples, std::int32_t n, double* az) {
    using L = Lanes<W>;
    using V = typename L::V;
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
            for (int r = 0; r < K; ++r) p[r] = RealForm::rowTerm(L::load(A + top + r * W), z0v);
            const double* column = A + top + n;
            if (start == 0) {
                s = s + RealForm::outputTerm(C[0], z0);
                for (std::int32_t j = 1; j < n; ++j, column += n) {
                    const double zj = z[j];
                    s = s + RealForm::outputTerm(C[j], zj);
                    const V zv = L::splat(zj);
#pragma GCC unroll 8
                    for (int r = 0; r < K; ++r) p[r] = RealForm::rowTerm(L::load(column + r * W), zv) + p[r];
                }
            } else {
                for (std::int32_t j = 1; j < n; ++j, column += n) {
                    const V zv = L::splat(z[j]);
#pragma GCC unroll 8
                    for (int r = 0; r < K; ++r) p[r] = RealForm::rowTerm(L::load(column + r * W), zv) + p[r];
                }
            }
#pragma GCC unroll 8
            for (int r = 0; r < K; ++r) L::store(az + top + r * W, p[r]);
            if (top + kBlockRows >= n) break;
        }
        y[k] = RealForm::output(s, RealForm::feedThrough(d, xk));

        const V xv = L::splat(xk);
        for (std::int32_t i = 0;; i += W) {
            const std::int32_t row = firstRow(i, n - W);
            const V q = RealForm::inputTerm(L::load(B + row), xv);
            L::store(z + row, L::load(az + row) + q);
            if (row + W >= n) break;
        }
    }
}

