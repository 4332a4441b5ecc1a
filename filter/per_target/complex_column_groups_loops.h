// Many complex channels side by side: W columns at once, one column per lane
// of Lanes<W>, for any of the four complex forms F (form_terms.h). A complex
// value of a group is held split, the W real parts in one register and the W
// imaginary parts in another, lane c for column c, and each lane forms its
// column's terms through F exactly as the single-column recursion does
// (reference.h), its states' products by +0 included where the system is
// real. The coefficients are the same for every lane: each is spread over the
// lanes, and no lane ever meets another lane's value. A row sum starts at its
// first term, as in the single-column loops.
//
// The blocks stay interleaved: y and z hold ComplexPairs, x ComplexPairs or
// doubles by the form, column k at k*samples (z: k*states). Samples go in
// and out in tiles of W samples of each of W columns: each column's W pairs
// load as two registers and split into a real and an imaginary register
// (Pack, complex_lanes.h), then the W x W tile of real parts and that of
// imaginary parts are each transposed (Tile, real_column_groups_loops.h)
// into W registers of one sample each; outputs go the other way. A real x
// is tiled as on the real path. With one sample a group's pairs are
// contiguous and split in place. Loads, stores and shuffles only: -0,
// infinities and NaN payloads pass unchanged.
//
// Compiled once per target (no include guard, see foreach_target.h), after
// form_terms.h, real_lanes.h, complex_lanes.h and real_column_groups_loops.h.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

template <int W>
using GroupValue = WithZeros<typename Lanes<W>::V>;

// Coefficients spread over the lanes: a real one in one register, a complex
// one as its two parts.
template <int W>
PILQUAY_INLINE typename Lanes<W>::V spreadCoefficient(double c) {
    return Lanes<W>::splat(c);
}
template <int W>
PILQUAY_INLINE Split<W> spreadCoefficient(ComplexPair c) {
    return {Lanes<W>::splat(c.re), Lanes<W>::splat(c.im)};
}

// W columns' complex values as F's terms take them (F::state, F::sample):
// with a real system, with their products by +0.
template <class F, int W>
PILQUAY_INLINE GroupValue<W> groupValue(const Split<W>& v) {
    if constexpr (F::kComplexSystem) {
        const typename Lanes<W>::V zero{};
        return {v.re, v.im, zero, zero};
    } else {
        return withZeros(v.re, v.im);
    }
}
template <class F, int W>
PILQUAY_INLINE typename Lanes<W>::V groupSample(typename Lanes<W>::V x) {
    return x;
}
template <class F, int W>
PILQUAY_INLINE GroupValue<W> groupSample(const Split<W>& x) {
    return groupValue<F, W>(x);
}

// A sample of W columns as loaded, before the form sees it.
template <int W, class Sample>
using RawSample =
    typename std::conditional<std::is_same<Sample, double>::value, typename Lanes<W>::V,
                              Split<W>>::type;

// W consecutive values (one sample of W columns when samples = 1).
template <int W>
PILQUAY_INLINE typename Lanes<W>::V loadRow(const double* x) {
    return Lanes<W>::load(x);
}
template <int W>
PILQUAY_INLINE Split<W> loadRow(const ComplexPair* x) {
    return Pack<W>::loadNatural(x);
}

// Sample k of each of W columns S apart, lane by lane.
template <int W>
PILQUAY_INLINE typename Lanes<W>::V loadLanes(const double* x, std::int64_t S) {
    typename Lanes<W>::V v = {};
#pragma GCC unroll 8
    for (int c = 0; c < W; ++c) v[c] = x[c * S];
    return v;
}
template <int W>
PILQUAY_INLINE Split<W> loadLanes(const ComplexPair* x, std::int64_t S) {
    typename Lanes<W>::V re = {}, im = {};
#pragma GCC unroll 8
    for (int c = 0; c < W; ++c) {
        re[c] = x[c * S].re;
        im[c] = x[c * S].im;
    }
    return {re, im};
}
template <int W>
PILQUAY_INLINE void storeLanes(ComplexPair* y, std::int64_t S, const Split<W>& v) {
#pragma GCC unroll 8
    for (int c = 0; c < W; ++c) y[c * S] = ComplexPair{v.re[c], v.im[c]};
}

// Samples k .. k+W-1 of each of W columns S apart (x at sample k of the
// first), as W registers of one sample each: t[s] lane c is sample k+s of
// column c.
template <int W>
PILQUAY_INLINE void loadTile(typename Lanes<W>::V (&t)[W], const double* x, std::int64_t S) {
#pragma GCC unroll 8
    for (int c = 0; c < W; ++c) t[c] = Lanes<W>::load(x + c * S);
    Tile<W>::transpose(t);
}
template <int W>
PILQUAY_INLINE void loadTile(Split<W> (&t)[W], const ComplexPair* x, std::int64_t S) {
    typename Lanes<W>::V re[W], im[W];
#pragma GCC unroll 8
    for (int c = 0; c < W; ++c) {
        const Split<W> v = Pack<W>::loadNatural(x + c * S);
        re[c] = v.re;
        im[c] = v.im;
    }
    Tile<W>::transpose(re);
    Tile<W>::transpose(im);
#pragma GCC unroll 8
    for (int s = 0; s < W; ++s) t[s] = {re[s], im[s]};
}
template <int W>
PILQUAY_INLINE void storeTile(ComplexPair* y, std::int64_t S, const Split<W> (&t)[W]) {
    typename Lanes<W>::V re[W], im[W];
#pragma GCC unroll 8
    for (int s = 0; s < W; ++s) {
        re[s] = t[s].re;
        im[s] = t[s].im;
    }
    Tile<W>::transpose(re);
    Tile<W>::transpose(im);
#pragma GCC unroll 8
    for (int c = 0; c < W; ++c) Pack<W>::storeNatural(y + c * S, Split<W>{re[c], im[c]});
}

// State j of the W columns of a group from z (n states per column), and back.
template <int W>
PILQUAY_INLINE Split<W> loadState(const ComplexPair* z, std::int32_t j, std::int32_t n) {
    return loadLanes<W>(z + j, n);
}

// The coefficients of one call, spread when used.
template <class F>
struct GroupSystem {
    const typename F::Coef* A;
    const typename F::Coef* B;
    const typename F::Coef* C;
    typename F::Coef d;
};

// The terms of one column j for G groups, from state j's values v: with
// withOutput its output terms (C[j] = *c) added to the output sums s, and
// the row terms of the R rows whose elements of column j start at column,
// added to the row sums p (first: the sums start at these terms).
template <class F, int W, int G, int R, bool withOutput>
PILQUAY_INLINE void addColumnTerms(Split<W> (&p)[R][G], Split<W> (&s)[G],
                                   const GroupValue<W> (&v)[G],
                                   const typename F::Coef* column, const typename F::Coef* c,
                                   bool first) {
    if constexpr (withOutput) {
        const auto cs = spreadCoefficient<W>(*c);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            const Split<W> t = F::outputTerm(cs, v[g]);
            s[g] = {s[g].re + t.re, s[g].im + t.im};
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
        const auto a = spreadCoefficient<W>(column[r]);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) {
            const Split<W> t = F::rowTerm(a, v[g]);
            p[r][g] = first ? t : Split<W>{t.re + p[r][g].re, t.im + p[r][g].im};
        }
    }
}

// Few states: one sample of G groups with the states in registers, Z[j][g]
// holding state j of group g's W columns; the outputs of the samples xs go
// to ys.
template <class F, int W, int N, int G, class Raw>
PILQUAY_INLINE void complexGroupSampleInRegisters(Split<W> (&Z)[N][G], const Raw (&xs)[G],
                                                  Split<W> (&ys)[G], const GroupSystem<F>& sys) {
    using V = typename Lanes<W>::V;
    const V zero{};
    Split<W> s[G], p[N][G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) s[g] = {zero, zero};
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
        GroupValue<W> v[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) v[g] = groupValue<F, W>(Z[j][g]);
        addColumnTerms<F, W, G, N, true>(p, s, v, sys.A + j * N, sys.C + j, j == 0);
    }
    const auto d = spreadCoefficient<W>(sys.d);
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
        const auto x = groupSample<F, W>(xs[g]);
        ys[g] = F::output(s[g], F::feedThrough(d, x));
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i) {
            const Split<W> q = F::inputTerm(spreadCoefficient<W>(sys.B[i]), x);
            Z[i][g] = {p[i][g].re + q.re, p[i][g].im + q.im};
        }
    }
}

// The states of G groups of W columns over a pass through the samples,
// held in registers (N states, known at compile time).
template <class F, int W, int N, int G>
struct ComplexRegisterStates {
    static constexpr int kGroups = G;
    Split<W> Z[N][G];

    explicit ComplexRegisterStates(std::int32_t) {}
    // From z, N values per column, column c in lane c % W of group c / W.
    PILQUAY_INLINE void load(const ComplexPair* z) {
#pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) Z[j][g] = loadState<W>(z + g * W * N, j, N);
        }
    }
    template <class Raw>
    PILQUAY_INLINE void step(const Raw (&xs)[G], Split<W> (&ys)[G], const GroupSystem<F>& sys) {
        complexGroupSampleInRegisters<F, W, N, G>(Z, xs, ys, sys);
    }
    PILQUAY_INLINE void store(ComplexPair* z) const {
#pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) storeLanes<W>(z + g * W * N + j, N, Z[j][g]);
        }
    }
};

// Up to this many states the buffered loop's two state buffers live on the
// stack (32 KiB for two groups of eight columns).
constexpr std::int32_t kMaxBufferedComplexStates = 64;

// More states: the states of G groups in a pair of small buffers that take
// turns, one holding the states before the sample, the other receiving
// those after it (state j of group g as two registers, real parts then
// imaginary parts, at (j*G + g)*2W). One sample: rows RB at a time, each
// block of rows a pass over the n columns that loads every state value once
// and forms RB row terms from it (the output terms beside the first
// block). Row blocks start at min(i, n-RB): when RB does not divide n the
// last block overlaps the one before it, and the overlapping rows are formed
// twice by the same operations, so both stores write the same bits.
template <class F, int W, int G, int RB>
struct ComplexBufferedStates {
    using L = Lanes<W>;
    using V = typename L::V;
    static constexpr int kGroups = G;
    // Side by side, for the reason given at BufferedStates.
    alignas(64) double buffers[2 * kMaxBufferedComplexStates * G * 2 * W];
    double* zin;
    double* zout;
    std::int32_t n;

    explicit ComplexBufferedStates(std::int32_t states)
        : zin(buffers), zout(buffers + states * G * 2 * W), n(states) {}

    PILQUAY_INLINE Split<W> at(const double* buffer, std::int32_t j, int g) const {
        const double* p = buffer + (j * G + g) * 2 * W;
        return {L::load(p), L::load(p + W)};
    }
    PILQUAY_INLINE void put(double* buffer, std::int32_t j, int g, const Split<W>& v) const {
        double* p = buffer + (j * G + g) * 2 * W;
        L::store(p, v.re);
        L::store(p + W, v.im);
    }
    PILQUAY_INLINE void load(const ComplexPair* z) {
        for (std::int32_t j = 0; j < n; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) put(zin, j, g, loadState<W>(z + g * W * n, j, n));
        }
    }
    PILQUAY_INLINE void store(ComplexPair* z) const {
        for (std::int32_t j = 0; j < n; ++j) {
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) storeLanes<W>(z + g * W * n + j, n, at(zin, j, g));
        }
    }

    // Rows top .. top+RB-1 of A*z for every group, and with withOutput the
    // output sums s beside them.
    template <bool withOutput>
    PILQUAY_INLINE void rowBlock(Split<W> (&p)[RB][G], Split<W> (&s)[G], const GroupSystem<F>& sys,
                                 std::int32_t top) const {
        auto terms = [&](std::int32_t j, bool first) __attribute__((always_inline)) {
            GroupValue<W> v[G];
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) v[g] = groupValue<F, W>(at(zin, j, g));
            addColumnTerms<F, W, G, RB, withOutput>(p, s, v, sys.A + top + j * n, sys.C + j,
                                                    first);
        };
        terms(0, true);
        for (std::int32_t j = 1; j < n; ++j) terms(j, false);
    }

    template <class Raw>
    PILQUAY_INLINE void step(const Raw (&xs)[G], Split<W> (&ys)[G], const GroupSystem<F>& sys) {
        const V zero{};
        Split<W> s[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) s[g] = {zero, zero};
        decltype(groupSample<F, W>(xs[0])) x[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) x[g] = groupSample<F, W>(xs[g]);
        for (std::int32_t i = 0;; i += RB) {
            const std::int32_t top = i < n - RB ? i : n - RB;
            Split<W> p[RB][G];
            if (i == 0) {
                rowBlock<true>(p, s, sys, top);
            } else {
                rowBlock<false>(p, s, sys, top);
            }
#pragma GCC unroll 16
            for (int r = 0; r < RB; ++r) {
                const auto b = spreadCoefficient<W>(sys.B[top + r]);
#pragma GCC unroll 8
                for (int g = 0; g < G; ++g) {
                    const Split<W> q = F::inputTerm(b, x[g]);
                    put(zout, top + r, g, Split<W>{p[r][g].re + q.re, p[r][g].im + q.im});
                }
            }
            if (top + RB >= n) break;
        }
        const auto d = spreadCoefficient<W>(sys.d);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) ys[g] = F::output(s[g], F::feedThrough(d, x[g]));
        double* t = zin;
        zin = zout;
        zout = t;
    }
};

// G*W consecutive columns from column 0 of x, y (samples values each,
// samples >= 1) and z: column c is lane c % W of group c / W.
template <class F, int W, class States>
PILQUAY_INLINE void filterComplexGroupBlock(States& states, ComplexPair* y, ComplexPair* z,
                                            const GroupSystem<F>& sys,
                                            const typename F::Sample* x, std::int32_t samples) {
    constexpr int G = States::kGroups;
    typedef RawSample<W, typename F::Sample> Raw;
    const std::int64_t S = samples;
    states.load(z);

    std::int64_t k = 0;
    if (S == 1) {
        Raw xs[G];
        Split<W> ys[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) xs[g] = loadRow<W>(x + g * W);
        states.step(xs, ys, sys);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) Pack<W>::storeNatural(y + g * W, ys[g]);
        k = 1;
    }
    for (; k + W <= S; k += W) {
        Raw xt[G][W];
        Split<W> yt[G][W];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) loadTile<W>(xt[g], x + g * W * S + k, S);
#pragma GCC unroll 8
        for (int t = 0; t < W; ++t) {
            Raw xs[G];
            Split<W> ys[G];
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) xs[g] = xt[g][t];
            states.step(xs, ys, sys);
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) yt[g][t] = ys[g];
        }
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) storeTile<W>(y + g * W * S + k, S, yt[g]);
    }
    // The samples after the last whole tile, lane by lane.
    for (; k < S; ++k) {
        Raw xs[G];
        Split<W> ys[G];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) xs[g] = loadLanes<W>(x + g * W * S + k, S);
        states.step(xs, ys, sys);
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g) storeLanes<W>(y + g * W * S + k, S, ys[g]);
    }

    states.store(z);
}

template <class T>
struct TypeTag {
    typedef T type;
};

// The first W*(columns/W) columns of x, y and z: blocks of G groups while
// they last, then single groups. Returns how many columns were filtered;
// the rest (fewer than W) are the caller's. N > 0 keeps N states in
// registers; N = 0 takes n states (RB <= n <= kMaxBufferedComplexStates)
// through the buffered loop, rows RB at a time.
template <class F, int W, int N, int G, int RB>
PILQUAY_INLINE std::int64_t filterComplexGroups(ComplexPair* y, ComplexPair* z,
                                                const typename F::Coef* A,
                                                const typename F::Coef* B,
                                                const typename F::Coef* C, typename F::Coef d,
                                                const typename F::Sample* x,
                                                std::int32_t samples, std::int32_t n,
                                                std::int64_t columns) {
    const std::int64_t S = samples;
    const std::int64_t stride = n;
    const GroupSystem<F> sys{A, B, C, d};
    std::int64_t c = 0;
    auto blocks = [&](auto many, auto one) __attribute__((always_inline)) {
        for (; c + G * W <= columns; c += G * W) {
            typename decltype(many)::type states(n);
            filterComplexGroupBlock<F, W>(states, y + c * S, z + c * stride, sys, x + c * S,
                                          samples);
        }
        for (; c + W <= columns; c += W) {
            typename decltype(one)::type states(n);
            filterComplexGroupBlock<F, W>(states, y + c * S, z + c * stride, sys, x + c * S,
                                          samples);
        }
    };
    if constexpr (N > 0) {
        blocks(TypeTag<ComplexRegisterStates<F, W, N, G>>{},
               TypeTag<ComplexRegisterStates<F, W, N, 1>>{});
    } else {
        blocks(TypeTag<ComplexBufferedStates<F, W, G, RB>>{},
               TypeTag<ComplexBufferedStates<F, W, 1, RB>>{});
    }
    return c;
}

