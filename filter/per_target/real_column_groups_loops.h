// Many channels side by side: W columns of X at once, one column per lane of
// Lanes<W>, for a system of N states known at compile time. Every lane
// performs exactly the operations of the reference recursion (reference.h),
// in its order, each row sum starting at its first product, with its
// column's own states and samples, so each column gets the bits of a call
// with that column alone. The coefficients are the same for every lane: each
// is spread over the lanes, and no lane ever meets another lane's value.
//
// G groups of W columns are worked in one pass over the samples, so that G
// independent chains of dependent adds are in flight: one group alone waits
// (N+1) add latencies per sample, which few states cannot fill with work.
//
// X and Y are column-major, a column's samples contiguous: W samples of each
// of a group's W columns are loaded as W vectors and transposed in registers
// into W vectors of one sample each (and the outputs the other way), so
// nothing is gathered element by element but the last samples of a column
// that do not fill a tile. Transposes are shuffles: -0, infinities and NaN
// payloads pass unchanged.
//
// Compiled once per target (no include guard, see foreach_target.h), after
// real_lanes.h, each copy with internal linkage.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

// In-place transpose of a W x W tile held as W vectors: afterwards lane c of
// r[t] is what lane t of r[c] was.
template <int W>
struct Tile;

template <>
struct Tile<2> {
    typedef Lanes<2>::V V;
    static PILQUAY_INLINE void transpose(V (&r)[2]) {
        const V a = __builtin_shufflevector(r[0], r[1], 0, 2);
        const V b = __builtin_shufflevector(r[0], r[1], 1, 3);
        r[0] = a;
        r[1] = b;
    }
};

template <>
struct Tile<4> {
    typedef Lanes<4>::V V;
    static PILQUAY_INLINE void transpose(V (&r)[4]) {
        // Pairs of rows interleaved, then 128-bit halves exchanged.
        const V t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
        const V t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
        const V t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
        const V t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
        r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    }
};

template <>
struct Tile<8> {
    typedef Lanes<8>::V V;
    static PILQUAY_INLINE void transpose(V (&r)[8]) {
        // Pairs interleaved, then 128-bit pieces of four rows, then 256-bit
        // halves of eight.
        V t[8], u[8];
#pragma GCC unroll 4
        for (int i = 0; i < 8; i += 2) {
            t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
            t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
        }
#pragma GCC unroll 2
        for (int i = 0; i < 8; i += 4) {
            u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 1] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 2] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
};

// Few states: one sample of G groups with the states in registers, Z[j][g]
// holding state j of group g's W columns from before the sample to after
// it; the outputs of the samples xs go to ys.
template <int W, int N, int G>
PILQUAY_INLINE void groupSampleInRegisters(typename Lanes<W>::V (&Z)[N][G],
                                           const typename Lanes<W>::V (&xs)[G],
                                           typename Lanes<W>::V (&ys)[G], const double* A,
                                           const double* B, const double* C, double d) {
    using L = Lanes<W>;
    using V = typename L::V;
    const V zero = L::splat(0.0);

    V s[G];
    const V c0 = L::splat(C[0]);
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) s[g] = zero + c0 * Z[0][g];
#pragma GCC unroll 16
    for (int j = 1; j < N; ++j) {
        const V cj = L::splat(C[j]);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) s[g] = s[g] + cj * Z[j][g];
    }
    const V dv = L::splat(d);
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) ys[g] = s[g] + dv * xs[g];

    V p[N][G];
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) {
        const V a = L::splat(A[i]);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) p[i][g] = a * Z[0][g];
    }
#pragma GCC unroll 16
    for (int j = 1; j < N; ++j) {
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i) {
            const V a = L::splat(A[i + j * N]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) p[i][g] = a * Z[j][g] + p[i][g];
        }
    }
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) {
        const V b = L::splat(B[i]);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) Z[i][g] = p[i][g] + (b * xs[g] + zero);
    }
}

// One block of RB rows for G groups: the row sums p[r][g] of rows
// top ... top+RB-1 over the states zin (state j of group g at
// (j*G + g)*W), and, with the output sum, s[g] beside them. j runs as a
// loop: each pass loads G state vectors, spreads RB coefficients and forms
// RB*G products, so one load serves several products (the multiplies and
// adds then set the pace, not the loads).
template <int W, int G, int RB, bool withOutput>
PILQUAY_INLINE void groupRowBlock(typename Lanes<W>::V (&p)[RB][G], typename Lanes<W>::V (&s)[G],
                                  const double* zin, const double* A, const double* C,
                                  std::int32_t top, std::int32_t n) {
    using L = Lanes<W>;
    using V = typename L::V;
    const V zero = L::splat(0.0);
    const double* column = A + top;
    {
        V zj[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) zj[g] = L::load(zin + g * W);
        if constexpr (withOutput) {
            const V c0 = L::splat(C[0]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) s[g] = zero + c0 * zj[g];
        }
#pragma GCC unroll 16
        for (int r = 0; r < RB; ++r) {
            const V a = L::splat(column[r]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) p[r][g] = a * zj[g];
        }
    }
    for (std::int32_t j = 1; j < n; ++j) {
        column += n;
        V zj[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) zj[g] = L::load(zin + (j * G + g) * W);
        if constexpr (withOutput) {
            const V cj = L::splat(C[j]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) s[g] = s[g] + cj * zj[g];
        }
#pragma GCC unroll 16
        for (int r = 0; r < RB; ++r) {
            const V a = L::splat(column[r]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) p[r][g] = a * zj[g] + p[r][g];
        }
    }
}

// More states (n >= RB): one sample of G groups, the outputs of the samples
// xs into ys. zin holds the states from before the sample, zout receives
// those after it. Row blocks start at min(i, n-RB): when RB does not divide
// n the last block overlaps the one before it, and the overlapping rows are
// formed twice by the same operations, so both stores write the same bits.
// zin and zout are distinct: every row is formed from the states before the
// sample.
template <int W, int G, int RB>
PILQUAY_INLINE void groupSampleBuffered(const double* zin, double* zout,
                                        const typename Lanes<W>::V (&xs)[G],
                                        typename Lanes<W>::V (&ys)[G], const double* A,
                                        const double* B, const double* C, double d,
                                        std::int32_t n) {
    using L = Lanes<W>;
    using V = typename L::V;
    const V zero = L::splat(0.0);
    V s[G];
    for (std::int32_t i = 0;; i += RB) {
        const std::int32_t top = i < n - RB ? i : n - RB;
        V p[RB][G];
        if (i == 0) {
            groupRowBlock<W, G, RB, true>(p, s, zin, A, C, top, n);
        } else {
            groupRowBlock<W, G, RB, false>(p, s, zin, A, C, top, n);
        }
#pragma GCC unroll 16
        for (int r = 0; r < RB; ++r) {
            const V b = L::splat(B[top + r]);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g)
                L::store(zout + ((top + r) * G + g) * W, p[r][g] + (b * xs[g] + zero));
        }
        if (top + RB >= n) break;
    }
    const V dv = L::splat(d);
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) ys[g] = s[g] + dv * xs[g];
}

// The states of G groups of W columns over a pass through the samples,
// held in registers (N states, known at compile time).
template <int W, int N, int G>
struct RegisterStates {
    using L = Lanes<W>;
    using V = typename L::V;
    static constexpr int kGroups = G;
    V Z[N][G];

    // From z, N values per column, column c in lane c % W of group c / W.
    PILQUAY_INLINE void load(const double* z) {
#pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
                V v = {};
#pragma GCC unroll 8
                for (int c = 0; c < W; ++c) v[c] = z[(g * W + c) * N + j];
                Z[j][g] = v;
            }
        }
    }
    PILQUAY_INLINE void step(const V (&xs)[G], V (&ys)[G], const double* A, const double* B,
                             const double* C, double d) {
        groupSampleInRegisters<W, N, G>(Z, xs, ys, A, B, C, d);
    }
    PILQUAY_INLINE void store(double* z) const {
#pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
#pragma GCC unroll 8
                for (int c = 0; c < W; ++c) z[(g * W + c) * N + j] = Z[j][g][c];
            }
        }
    }
};

// Up to this many states, the buffered loop's two state buffers live on the
// stack (16 KiB for two groups of eight columns).
constexpr std::int32_t kMaxBufferedStates = 64;

// The same in a pair of small buffers that take turns, one holding the
// states before the sample, the other receiving those after it (n states,
// RB <= n <= kMaxBufferedStates).
template <int W, int G, int RB>
struct BufferedStates {
    using L = Lanes<W>;
    using V = typename L::V;
    static constexpr int kGroups = G;
    // The two buffers side by side: placed a fixed 4 KiB apart, every load
    // from one would share its address's low 12 bits with a store to the
    // other, and the processor would hold the loads back behind the stores.
    alignas(64) double buffers[2 * kMaxBufferedStates * G * W];
    double* zin;
    double* zout;
    std::int32_t n;

    explicit BufferedStates(std::int32_t states)
        : zin(buffers), zout(buffers + states * G * W), n(states) {}
    PILQUAY_INLINE void load(const double* z) {
        for (std::int32_t j = 0; j < n; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
#pragma GCC unroll 8
                for (int c = 0; c < W; ++c) zin[(j * G + g) * W + c] = z[(g * W + c) * n + j];
            }
        }
    }
    PILQUAY_INLINE void step(const V (&xs)[G], V (&ys)[G], const double* A, const double* B,
                             const double* C, double d) {
        groupSampleBuffered<W, G, RB>(zin, zout, xs, ys, A, B, C, d, n);
        double* t = zin;
        zin = zout;
        zout = t;
    }
    PILQUAY_INLINE void store(double* z) const {
        for (std::int32_t j = 0; j < n; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
#pragma GCC unroll 8
                for (int c = 0; c < W; ++c) z[(g * W + c) * n + j] = zin[(j * G + g) * W + c];
            }
        }
    }
};

// G*W consecutive columns from column 0 of x, y (samples values each,
// samples >= 1) and z: column c is lane c % W of group c / W.
template <int W, class States>
PILQUAY_INLINE void filterRealGroupBlock(States& states, double* y, double* z, const double* A,
                                         const double* B, const double* C, double d,
                                         const double* x, std::int32_t samples) {
    using L = Lanes<W>;
    using V = typename L::V;
    constexpr int G = States::kGroups;
    const std::int64_t S = samples;
    states.load(z);
    auto step = [&states, A, B, C, d](const V(&xs)[G], V(&ys)[G])
        __attribute__((always_inline)) { states.step(xs, ys, A, B, C, d); };

    std::int64_t k = 0;
    if (S == 1) {
        // One sample per column: the group's samples are contiguous.
        V xs[G], ys[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) xs[g] = L::load(x + g * W);
        step(xs, ys);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) L::store(y + g * W, ys[g]);
        k = 1;
    }
    for (; k + W <= S; k += W) {
        V xt[G][W], yt[G][W];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 8
            for (int c = 0; c < W; ++c) xt[g][c] = L::load(x + (g * W + c) * S + k);
            Tile<W>::transpose(xt[g]);
        }
#pragma GCC unroll 8
        for (int t = 0; t < W; ++t) {
            V xs[G], ys[G];
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) xs[g] = xt[g][t];
            step(xs, ys);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) yt[g][t] = ys[g];
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            Tile<W>::transpose(yt[g]);
#pragma GCC unroll 8
            for (int c = 0; c < W; ++c) L::store(y + (g * W + c) * S + k, yt[g][c]);
        }
    }
    // The samples after the last whole tile, lane by lane.
    for (; k < S; ++k) {
        V xs[G], ys[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            V v = {};
#pragma GCC unroll 8
            for (int c = 0; c < W; ++c) v[c] = x[(g * W + c) * S + k];
            xs[g] = v;
        }
        step(xs, ys);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
#pragma GCC unroll 8
            for (int c = 0; c < W; ++c) y[(g * W + c) * S + k] = ys[g][c];
        }
    }

    states.store(z);
}

// The first W*(columns/W) columns of x, y and z: blocks of G groups while
// they last, then single groups. Returns how many columns were filtered;
// the rest (fewer than W) are the caller's. N > 0 keeps N states in
// registers; N = 0 takes n states (RB <= n <= kMaxBufferedStates) through
// the buffered loop, rows RB at a time.
template <int W, int N, int G, int RB>
PILQUAY_INLINE std::int64_t filterRealGroups(double* y, double* z, const double* A,
                                             const double* B, const double* C, double d,
                                             const double* x, std::int32_t samples,
                                             std::int32_t n, std::int64_t columns) {
    const std::int64_t S = samples;
    const std::int64_t stride = n;
    std::int64_t c = 0;
    auto block = [&](auto& states) __attribute__((always_inline)) {
        filterRealGroupBlock<W>(states, y + c * S, z + c * stride, A, B, C, d, x + c * S,
                                samples);
    };
    if constexpr (N > 0) {
        for (; c + G * W <= columns; c += G * W) {
            RegisterStates<W, N, G> states;
            block(states);
        }
        for (; c + W <= columns; c += W) {
            RegisterStates<W, N, 1> states;
            block(states);
        }
    } else {
        for (; c + G * W <= columns; c += G * W) {
            BufferedStates<W, G, RB> states(n);
            block(states);
        }
        for (; c + W <= columns; c += W) {
            BufferedStates<W, 1, RB> states(n);
            block(states);
        }
    }
    return c;
}
