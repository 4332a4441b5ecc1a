// lfilter's and sosfilt's loops in SciPy's order (scipy_order.h), one
// source built once per target (foreach_target.h): W channels side by side
// in one register, each lane one channel performing exactly that channel's
// scalar operations, so a channel's bits do not depend on its lane, its
// block or its tile. linear_filter_tables.h gives the layouts.
//
// lfilter's states stay in registers up to 16 of them (an order-16
// design); sections and longer filters keep them in their tile rows, in
// the caches. Two groups of lanes step together where the block holds
// them: a sample's chain (y needs z[0], which needs the last y) bounds one
// group, and a second one fills the time it waits. The FIR loop sums four
// outputs at once for the same reason: each sum is a chain of its own.
#ifndef PILQUAY_TARGET_PASS

// The lanes pass wide vectors by value; they are always inlined, so no call
// ever crosses an ABI boundary with them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/linear_filter_tables.h"

// This path names the file itself, so that foreach_target.h can take it in again for a target. On
// such a pass PILQUAY_TARGET_PASS is defined and the part after #else is compiled instead of this
// one. If the file moves, this string has to move with it.
#define PILQUAY_LOOP_SOURCE "engine/linear_filter_loops.cpp"
#include "filter/foreach_target.h"

#ifdef PILQUAY_TARGET_NAMESPACE
namespace PILQUAY_TARGET_NAMESPACE {
// One table per target, float entries first and then double. The entries are matched to
// LinearLoops by position, so a new loop must be added to both rows at the place the struct gives
// it. The extern is needed because a const at namespace scope is otherwise private to its own
// translation unit. pipeline<T> takes its default P = 2, so the table holds the complex pipeline.
extern const LinearLoops kLinearLoops = {
    PILQUAY_TARGET_LANES,
    {&direct<float>, &directComplex<float>, &sections<float>, &sectionsComplex<float>,
     &fir<float>, &firComplex<float>, &moveIn<float>, &moveOut<float>,
     &moveInComplex<float>, &moveOutComplex<float>, &firAlongTime<float>,
     &firAlongTimeComplex<float>, &pipeline<float>},
    {&direct<double>, &directComplex<double>, &sections<double>, &sectionsComplex<double>,
     &fir<double>, &firComplex<double>, &moveIn<double>, &moveOut<double>,
     &moveInComplex<double>, &moveOutComplex<double>, &firAlongTime<double>,
     &firAlongTimeComplex<double>, &pipeline<double>}};
}
#endif

#else  // one target's pass

// SciPy's steps compiled in this target's pass, with its instructions, so
// that every register they take is of this target.
#include "engine/scipy_order.h"

#define LINEAR_INLINE inline __attribute__((always_inline))

using scipy_order::Complex;

// PILQUAY_TARGET_LANES counts eight-byte lanes, so a float register has twice as many lanes as a
// double one. With 4 lanes a register is 32 bytes: W is 8 for float and 4 for double.
template <class T>
struct Width {
    static constexpr int W = PILQUAY_TARGET_LANES * 8 / static_cast<int>(sizeof(T));
    typedef T V __attribute__((vector_size(W * sizeof(T))));
};

// The copy through memcpy asks for no alignment and breaks no aliasing rule. The loops rely on
// that: firAlongTime loads registers that start at any sample.
template <class V, class T>
LINEAR_INLINE V load(const T* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T>
LINEAR_INLINE void store(T* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}
template <class V, class T>
LINEAR_INLINE Complex<V> loadComplex(const T* re, const T* im) {
    return {load<V>(re), load<V>(im)};
}
// Writes 2 * W numbers, W real parts and then W imaginary ones. This is the order of rows and
// states inside the tiles, not the interleaved order of the caller's arrays; moveInComplex and
// moveOutComplex convert between the two.
template <class V, class T>
LINEAR_INLINE void storeComplex(T* p, Complex<V> v) {
    constexpr int W = sizeof(V) / sizeof(T);
    store(p, v.re);
    store(p + W, v.im);
}

// Longest filter whose states are held in local registers; beyond it directAny works in the state
// rows. Both make the same scipy_order calls in the same order, so this limit decides where states
// live, not what is computed. Raising it adds one more instance of directFixed per type and group
// count. A complex state takes two registers, hence half the limit below.
constexpr int kRegisterStates = 16;
constexpr int kRegisterComplexStates = 8;

// lfilter, real, N states in registers.
template <class T, int G, int N>
void directFixed(const T* c, T* buf, std::int64_t samples, T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, K = N + 1, R = G * W;
    V b[K], a[K], z[G][N];
    for (int k = 0; k < K; ++k) b[k] = load<V>(c + k * W), a[k] = load<V>(c + (K + k) * W);
    for (int g = 0; g < G; ++g)
        for (int k = 0; k < N; ++k) z[g][k] = load<V>(states + k * R + g * W);
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            const V x = load<V>(row + g * W);
            const V y = scipy_order::directOutput(z[g][0], b[0], x);
            // k must ascend: state k is made from the old state k + 1, which the next turn then
            // overwrites. The last state has no successor and is made from x and y alone. With N =
            // 1 this loop is empty and directLast makes the only state.
            for (int k = 0; k + 1 < N; ++k)
                z[g][k] = scipy_order::directMiddle(z[g][k + 1], x, b[k + 1], y, a[k + 1]);
            z[g][N - 1] = scipy_order::directLast(x, b[N], y, a[N]);
            store(row + g * W, y);
        }
    }
    for (int g = 0; g < G; ++g)
        for (int k = 0; k < N; ++k) store(states + k * R + g * W, z[g][k]);
}

// lfilter, real, any number of states, kept in their rows.
template <class T, int G>
void directAny(const T* c, std::int32_t K, T* buf, std::int64_t samples, T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, R = G * W;
    const T* b = c;
    const T* a = c + static_cast<std::int64_t>(K) * W;
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            T* z = states + g * W;
            const V x = load<V>(row + g * W);
            const V y = scipy_order::directOutput(load<V>(z), load<V>(b), x);
            // Covers states 0 to K - 3, ascending for the same reason as in directFixed. With K =
            // 18 there are 17 states: k runs from 0 to 15 here, and directLast fills row 16.
            for (std::int32_t k = 0; k + 2 < K; ++k) {
                store(z + k * R, scipy_order::directMiddle(load<V>(z + (k + 1) * R), x,
                                                           load<V>(b + (k + 1) * W), y,
                                                           load<V>(a + (k + 1) * W)));
            }
            store(z + (K - 2) * R, scipy_order::directLast(x, load<V>(b + (K - 1) * W), y,
                                                           load<V>(a + (K - 1) * W)));
            store(row + g * W, y);
        }
    }
}

// Turns the run-time length into a compile-time N by trying N = 1, 2, ... in turn. K = 5 stops at
// directFixed with N = 4; K = 18 matches nothing up to 16 and ends in directAny. The search runs
// once per tile, outside the sample loop. K must be at least 2, as a smaller one would also fall
// through to directAny.
template <class T, int G, int N = 1>
void directStates(const T* c, std::int32_t K, T* buf, std::int64_t samples, T* states) {
    if constexpr (N > kRegisterStates) {
        directAny<T, G>(c, K, buf, samples, states);
    } else {
        if (K - 1 == N) return directFixed<T, G, N>(c, buf, samples, states);
        directStates<T, G, N + 1>(c, K, buf, samples, states);
    }
}

// groups must be the count the caller laid buf and states out for, because it sets the row length:
// 2 gives rows of 2 * W numbers, and any other value is taken as one group with rows of W.
template <class T>
void direct(const T* c, std::int32_t K, T* buf, std::int64_t samples, T* states,
            std::int32_t groups) {
    if (groups == 2) return directStates<T, 2>(c, K, buf, samples, states);
    directStates<T, 1>(c, K, buf, samples, states);
}

// lfilter, complex: c holds b re, b im, a re, a im (K registers each).
template <class T, int G, int N, bool kDivide>
void directComplexFixed(const T* c, T m, T* buf, std::int64_t samples, T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, K = N + 1, R = 2 * G * W;
    Complex<V> b[K], a[K], z[G][N];
    V mv;
    for (int l = 0; l < W; ++l) mv[l] = m;
    for (int k = 0; k < K; ++k) {
        b[k] = loadComplex<V>(c + k * W, c + (K + k) * W);
        a[k] = loadComplex<V>(c + (2 * K + k) * W, c + (3 * K + k) * W);
    }
    for (int g = 0; g < G; ++g)
        for (int k = 0; k < N; ++k) {
            const T* s = states + k * R + 2 * g * W;
            z[g][k] = loadComplex<V>(s, s + W);
        }
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            const Complex<V> x = loadComplex<V>(row + 2 * g * W, row + (2 * g + 1) * W);
            const Complex<V> y = scipy_order::directOutput<kDivide>(z[g][0], b[0], x, mv);
            for (int k = 0; k + 1 < N; ++k)
                z[g][k] =
                    scipy_order::directMiddle<kDivide>(z[g][k + 1], x, b[k + 1], y, a[k + 1], mv);
            z[g][N - 1] = scipy_order::directLast<kDivide>(x, b[N], y, a[N], mv);
            storeComplex(row + 2 * g * W, y);
        }
    }
    for (int g = 0; g < G; ++g)
        for (int k = 0; k < N; ++k) storeComplex(states + k * R + 2 * g * W, z[g][k]);
}

template <class T, int G, bool kDivide>
void directComplexAny(const T* c, T m, std::int32_t K, T* buf, std::int64_t samples,
                      T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, R = 2 * G * W;
    // Distance in numbers between the four parts of c: b's real parts start at 0, its imaginary
    // parts at k4, a's real parts at 2 * k4 and its imaginary parts at 3 * k4.
    const std::int64_t k4 = static_cast<std::int64_t>(K) * W;
    V mv;
    for (int l = 0; l < W; ++l) mv[l] = m;
    auto bAt = [&](std::int32_t k) { return loadComplex<V>(c + k * W, c + k4 + k * W); };
    auto aAt = [&](std::int32_t k) {
        return loadComplex<V>(c + 2 * k4 + k * W, c + 3 * k4 + k * W);
    };
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            T* z = states + 2 * g * W;
            auto zAt = [&](std::int32_t k) { return loadComplex<V>(z + k * R, z + k * R + W); };
            const Complex<V> x = loadComplex<V>(row + 2 * g * W, row + (2 * g + 1) * W);
            const Complex<V> y = scipy_order::directOutput<kDivide>(zAt(0), bAt(0), x, mv);
            for (std::int32_t k = 0; k + 2 < K; ++k)
                storeComplex(z + k * R, scipy_order::directMiddle<kDivide>(
                                            zAt(k + 1), x, bAt(k + 1), y, aAt(k + 1), mv));
            storeComplex(z + (K - 2) * R,
                         scipy_order::directLast<kDivide>(x, bAt(K - 1), y, aAt(K - 1), mv));
            storeComplex(row + 2 * g * W, y);
        }
    }
}

// The same search as directStates, up to 8 states, with kDivide passed along unchanged. K must be
// at least 2 here too.
template <class T, int G, bool kDivide, int N = 1>
void directComplexStates(const T* c, T m, std::int32_t K, T* buf, std::int64_t samples,
                         T* states) {
    if constexpr (N > kRegisterComplexStates) {
        directComplexAny<T, G, kDivide>(c, m, K, buf, samples, states);
    } else {
        if (K - 1 == N) return directComplexFixed<T, G, N, kDivide>(c, m, buf, samples, states);
        directComplexStates<T, G, kDivide, N + 1>(c, m, K, buf, samples, states);
    }
}

template <class T>
void directComplex(const T* c, T m, std::int32_t K, T* buf, std::int64_t samples, T* states,
                   std::int32_t groups) {
    // Settled once per tile, so the sample loops are compiled for one kind of step and do not test
    // m again. A NaN in m compares unequal to 1 and takes the dividing steps.
    const bool divide = !(m == T(1));
    if (groups == 2) {
        return divide ? directComplexStates<T, 2, true>(c, m, K, buf, samples, states)
                      : directComplexStates<T, 2, false>(c, m, K, buf, samples, states);
    }
    return divide ? directComplexStates<T, 1, true>(c, m, K, buf, samples, states)
                  : directComplexStates<T, 1, false>(c, m, K, buf, samples, states);
}

// sosfilt, real: every section of a sample before the next sample.
template <class T, int G>
void sectionsGroups(const T* c, std::int32_t count, T* buf, std::int64_t samples, T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, R = G * W;
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            V x = load<V>(row + g * W);
            for (std::int32_t s = 0; s < count; ++s) {
                V coefficient[5];
                for (int k = 0; k < 5; ++k) coefficient[k] = load<V>(c + (5 * s + k) * W);
                T* z = states + 2 * s * R + g * W;
                V z0 = load<V>(z), z1 = load<V>(z + R);
                // section() takes z0 and z1 by reference and leaves the new states in them; they
                // have to be stored before the next sample, which reads them again from the rows.
                x = scipy_order::section(coefficient, z0, z1, x);
                store(z, z0);
                store(z + R, z1);
            }
            store(row + g * W, x);
        }
    }
}

// The same with S sections' states in registers for the whole tile.
template <class T, int G, int S>
void sectionsFixed(const T* c, T* buf, std::int64_t samples, T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, R = G * W;
    V coefficient[S][5], z0[G][S], z1[G][S];
    for (int s = 0; s < S; ++s)
        for (int k = 0; k < 5; ++k) coefficient[s][k] = load<V>(c + (5 * s + k) * W);
    for (int g = 0; g < G; ++g)
        for (int s = 0; s < S; ++s)
            z0[g][s] = load<V>(states + 2 * s * R + g * W),
            z1[g][s] = load<V>(states + (2 * s + 1) * R + g * W);
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            V x = load<V>(row + g * W);
            for (int s = 0; s < S; ++s) x = scipy_order::section(coefficient[s], z0[g][s], z1[g][s], x);
            store(row + g * W, x);
        }
    }
    for (int g = 0; g < G; ++g)
        for (int s = 0; s < S; ++s)
            store(states + 2 * s * R + g * W, z0[g][s]),
            store(states + (2 * s + 1) * R + g * W, z1[g][s]);
}

constexpr int kRegisterSections = 12;

// Picks sectionsFixed for a count of 1 to 12 by the same compile-time search as directStates. A
// count of 13 or more, and also 0, ends in sectionsGroups.
template <class T, int G, int S = 1>
void sectionsCount(const T* c, std::int32_t count, T* buf, std::int64_t samples, T* states) {
    if constexpr (S > kRegisterSections) {
        sectionsGroups<T, G>(c, count, buf, samples, states);
    } else {
        if (count == S) return sectionsFixed<T, G, S>(c, buf, samples, states);
        sectionsCount<T, G, S + 1>(c, count, buf, samples, states);
    }
}

template <class T>
void sections(const T* c, std::int32_t count, T* buf, std::int64_t samples, T* states,
              std::int32_t groups) {
    if (groups == 2) return sectionsCount<T, 2>(c, count, buf, samples, states);
    sectionsCount<T, 1>(c, count, buf, samples, states);
}

// sosfilt, complex: section s's five real parts at c + 10s registers, its
// imaginary parts after them.
template <class T, int G>
void sectionsComplexGroups(const T* c, std::int32_t count, T* buf, std::int64_t samples,
                           T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, R = 2 * G * W;
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            // Applied once per sample, before the first section and not between sections. It must
            // stay even though it looks like a no-op: a product with 1 + 0i can change the sign of
            // a zero or turn an infinity's partner into NaN, and SciPy's results show that.
            Complex<V> x =
                scipy_order::sectionInput(loadComplex<V>(row + 2 * g * W, row + (2 * g + 1) * W));
            for (std::int32_t s = 0; s < count; ++s) {
                Complex<V> coefficient[5];
                for (int k = 0; k < 5; ++k)
                    coefficient[k] =
                        loadComplex<V>(c + (10 * s + k) * W, c + (10 * s + 5 + k) * W);
                T* z = states + 2 * s * R + 2 * g * W;
                Complex<V> z0 = loadComplex<V>(z, z + W), z1 = loadComplex<V>(z + R, z + R + W);
                x = scipy_order::section(coefficient, z0, z1, x);
                storeComplex(z, z0);
                storeComplex(z + R, z1);
            }
            storeComplex(row + 2 * g * W, x);
        }
    }
}

template <class T, int G, int S>
void sectionsComplexFixed(const T* c, T* buf, std::int64_t samples, T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W, R = 2 * G * W;
    Complex<V> coefficient[S][5], z0[G][S], z1[G][S];
    for (int s = 0; s < S; ++s)
        for (int k = 0; k < 5; ++k)
            coefficient[s][k] = loadComplex<V>(c + (10 * s + k) * W, c + (10 * s + 5 + k) * W);
    for (int g = 0; g < G; ++g)
        for (int s = 0; s < S; ++s) {
            const T* z = states + 2 * s * R + 2 * g * W;
            z0[g][s] = loadComplex<V>(z, z + W), z1[g][s] = loadComplex<V>(z + R, z + R + W);
        }
    for (std::int64_t t = 0; t < samples; ++t) {
        T* row = buf + t * R;
        for (int g = 0; g < G; ++g) {
            Complex<V> x =
                scipy_order::sectionInput(loadComplex<V>(row + 2 * g * W, row + (2 * g + 1) * W));
            for (int s = 0; s < S; ++s) x = scipy_order::section(coefficient[s], z0[g][s], z1[g][s], x);
            storeComplex(row + 2 * g * W, x);
        }
    }
    for (int g = 0; g < G; ++g)
        for (int s = 0; s < S; ++s) {
            T* z = states + 2 * s * R + 2 * g * W;
            storeComplex(z, z0[g][s]), storeComplex(z + R, z1[g][s]);
        }
}

constexpr int kRegisterComplexSections = 8;

// The complex counterpart of sectionsCount: counts 1 to 8 hold their states in registers, while 0
// and anything above 8 go to sectionsComplexGroups.
template <class T, int G, int S = 1>
void sectionsComplexCount(const T* c, std::int32_t count, T* buf, std::int64_t samples,
                          T* states) {
    if constexpr (S > kRegisterComplexSections) {
        sectionsComplexGroups<T, G>(c, count, buf, samples, states);
    } else {
        if (count == S) return sectionsComplexFixed<T, G, S>(c, buf, samples, states);
        sectionsComplexCount<T, G, S + 1>(c, count, buf, samples, states);
    }
}

template <class T>
void sectionsComplex(const T* c, std::int32_t count, T* buf, std::int64_t samples, T* states,
                     std::int32_t groups) {
    if (groups == 2) return sectionsComplexCount<T, 2>(c, count, buf, samples, states);
    sectionsComplexCount<T, 1>(c, count, buf, samples, states);
}

// FIR: value type U (a register, or its complex pair), P numbers a lane's
// sample (1 or 2).
template <class T, int P>
struct FirValues;
// One channel lane's sample is one number. tap() takes K only so that both specialisations can be
// called alike; the complex one needs it to find the imaginary taps, which start K registers after
// the real ones.
template <class T>
struct FirValues<T, 1> {
    typedef typename Width<T>::V V;
    typedef V U;
    static constexpr int W = Width<T>::W;
    static LINEAR_INLINE V sample(const T* row) { return load<V>(row); }
    static LINEAR_INLINE V tap(const T* taps, std::int64_t K, std::int64_t k) {
        (void)K;
        return load<V>(taps + k * W);
    }
    static LINEAR_INLINE void put(T* row, V v) { store(row, v); }
};
template <class T>
struct FirValues<T, 2> {
    typedef typename Width<T>::V V;
    typedef Complex<V> U;
    static constexpr int W = Width<T>::W;
    static LINEAR_INLINE Complex<V> sample(const T* row) { return loadComplex<V>(row, row + W); }
    static LINEAR_INLINE Complex<V> tap(const T* taps, std::int64_t K, std::int64_t k) {
        return loadComplex<V>(taps + k * W, taps + (K + k) * W);
    }
    static LINEAR_INLINE void put(T* row, Complex<V> v) { storeComplex(row, v); }
};

// Writes outputs first to first + count - 1, each the sum of x(j) * tap(g - j). buf begins H rows
// before sample t0, so it must reach back to the oldest sample of the first window. N is the
// length of the whole signal, not of the tile. Outputs past N - 1 are allowed and give the tail.
// out must not overlap buf, because later windows read earlier samples again. Rows hold one group
// of lanes.
template <class T, int P>
void firOutputs(const T* taps, std::int64_t K, const T* buf, std::int64_t H, std::int64_t t0,
                std::int64_t first, std::int64_t count, std::int64_t N, bool descending, T* out) {
    typedef FirValues<T, P> F;
    typedef typename F::U U;
    constexpr std::int64_t R = P * F::W;
    auto x = [&](std::int64_t j) { return F::sample(buf + (j - t0 + H) * R); };
    std::int64_t i = 0;
    while (i < count) {
        const std::int64_t g = first + i;
        // The window is cut at both ends of the signal. With K = 3 and N = 5, output 0 has lo = hi
        // = 0 and uses tap 0 only; output 6 has lo = hi = 4 and uses tap 2 only. If lo passes hi,
        // nothing is summed and the output is zero.
        const std::int64_t lo = std::max<std::int64_t>(0, g - K + 1);
        // Four whole windows at once: four independent sums.
        if (!descending && lo == g - K + 1 && g + 3 <= N - 1 && i + 4 <= count) {
            U s0{}, s1{}, s2{}, s3{};
            // k falls from K - 1 to 0, so the samples are added oldest first, just as the
            // ascending loop below does. That keeps an output's rounding the same whether it is
            // summed here or alone. With K = 3, N = 10 and outputs 0 to 9, outputs 0 and 1 go
            // singly, then 2 to 5 and 6 to 9 go as fours.
            for (std::int64_t k = K - 1; k >= 0; --k) {
                const U b = F::tap(taps, K, k);
                s0 = scipy_order::firTerm(s0, x(g - k), b);
                s1 = scipy_order::firTerm(s1, x(g + 1 - k), b);
                s2 = scipy_order::firTerm(s2, x(g + 2 - k), b);
                s3 = scipy_order::firTerm(s3, x(g + 3 - k), b);
            }
            F::put(out + i * R, s0);
            F::put(out + (i + 1) * R, s1);
            F::put(out + (i + 2) * R, s2);
            F::put(out + (i + 3) * R, s3);
            i += 4;
            continue;
        }
        const std::int64_t hi = std::min(g, N - 1);
        U s{};
        // Both directions add the same products, but floating-point sums depend on their order, so
        // the caller's choice has to be followed exactly. Descending sums are always taken one
        // output at a time.
        if (descending) {
            for (std::int64_t j = hi; j >= lo; --j) s = scipy_order::firTerm(s, x(j), F::tap(taps, K, g - j));
        } else {
            for (std::int64_t j = lo; j <= hi; ++j) s = scipy_order::firTerm(s, x(j), F::tap(taps, K, g - j));
        }
        F::put(out + i * R, s);
        ++i;
    }
}

template <class T>
void fir(const T* taps, std::int64_t K, const T* buf, std::int64_t H, std::int64_t t0,
         std::int64_t first, std::int64_t count, std::int64_t N, bool descending, T* out) {
    firOutputs<T, 1>(taps, K, buf, H, t0, first, count, N, descending, out);
}

template <class T>
void firComplex(const T* taps, std::int64_t K, const T* buf, std::int64_t H, std::int64_t t0,
                std::int64_t first, std::int64_t count, std::int64_t N, bool descending, T* out) {
    firOutputs<T, 2>(taps, K, buf, H, t0, first, count, N, descending, out);
}


// W x W transposes: log2(W) rounds of zipping row i with row i + W/2, each
// a shuffle that moves lanes and computes nothing.
template <class V, int W, int... I>
LINEAR_INLINE V zipLow(V a, V b, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(a, b, ((I % 2) ? W + I / 2 : I / 2)...);
}
template <class V, int W, int... I>
LINEAR_INLINE V zipHigh(V a, V b, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(a, b, ((I % 2) ? W + W / 2 + I / 2 : W / 2 + I / 2)...);
}
// Needs W to be a power of two. With W = 4 the first round turns rows 0 and 2 into r00 r20 r01 r21
// and r02 r22 r03 r23, and rows 1 and 3 likewise; the second zips those into r00 r10 r20 r30 and
// so on. The rounds write to next because each row is read twice.
template <class V, int W>
LINEAR_INLINE void transpose(V (&r)[W]) {
    for (int round = 1; round < W; round *= 2) {
        V next[W];
        for (int i = 0; i < W / 2; ++i) {
            next[2 * i] = zipLow<V, W>(r[i], r[i + W / 2], std::make_integer_sequence<int, W>{});
            next[2 * i + 1] = zipHigh<V, W>(r[i], r[i + W / 2], std::make_integer_sequence<int, W>{});
        }
        for (int i = 0; i < W; ++i) r[i] = next[i];
    }
}

// Gathers W channels, each contiguous in memory, into tile rows that lie R numbers apart. R may be
// larger than W: with two groups, each group fills its own part of the row. All W pointers must be
// valid. With W = 4 and count = 10, samples 0 to 7 go through two transposes and the last two are
// copied one by one, so nothing past count is read.
template <class T>
void moveIn(T* rows, std::int64_t R, T* const* lanes, std::int64_t count) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W;
    std::int64_t t = 0;
    for (; t + W <= count; t += W) {
        V r[W];
        for (int w = 0; w < W; ++w) r[w] = load<V>(lanes[w] + t);
        transpose<V, W>(r);
        for (int k = 0; k < W; ++k) store(rows + (t + k) * R, r[k]);
    }
    for (; t < count; ++t)
        for (int w = 0; w < W; ++w) rows[t * R + w] = lanes[w][t];
}

// Lanes 0, 2, 4, ... (kOdd: 1, 3, 5, ...) of a and b, one after another.
template <class V, bool kOdd, int... I>
LINEAR_INLINE V parts(V a, V b, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(a, b, (2 * I + (kOdd ? 1 : 0))...);
}

// lanes[w] points to interleaved pairs, so sample t is at 2 * t and W samples take two loads.
// parts() splits them, and with W = 4 the even lanes of a and b give re0 re1 re2 re3. Each row
// receives W real parts and then W imaginary ones, the layout loadComplex expects.
template <class T>
void moveInComplex(T* rows, std::int64_t R, T* const* lanes, std::int64_t count) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W;
    std::int64_t t = 0;
    for (; t + W <= count; t += W) {
        V re[W], im[W];
        for (int w = 0; w < W; ++w) {
            const V a = load<V>(lanes[w] + 2 * t), b = load<V>(lanes[w] + 2 * t + W);
            re[w] = parts<V, false>(a, b, std::make_integer_sequence<int, W>{});
            im[w] = parts<V, true>(a, b, std::make_integer_sequence<int, W>{});
        }
        transpose<V, W>(re);
        transpose<V, W>(im);
        for (int k = 0; k < W; ++k) store(rows + (t + k) * R, re[k]), store(rows + (t + k) * R + W, im[k]);
    }
    for (; t < count; ++t)
        for (int w = 0; w < W; ++w)
            rows[t * R + w] = lanes[w][2 * t], rows[t * R + W + w] = lanes[w][2 * t + 1];
}

// The inverse of moveInComplex: after the transposes re[w] and im[w] hold channel w's samples, and
// the two zips restore the pairs. It writes exactly 2 * count numbers per lane.
template <class T>
void moveOutComplex(const T* rows, std::int64_t R, T* const* lanes, std::int64_t count) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W;
    std::int64_t t = 0;
    for (; t + W <= count; t += W) {
        V re[W], im[W];
        for (int k = 0; k < W; ++k)
            re[k] = load<V>(rows + (t + k) * R), im[k] = load<V>(rows + (t + k) * R + W);
        transpose<V, W>(re);
        transpose<V, W>(im);
        for (int w = 0; w < W; ++w) {
            store(lanes[w] + 2 * t, zipLow<V, W>(re[w], im[w], std::make_integer_sequence<int, W>{}));
            store(lanes[w] + 2 * t + W, zipHigh<V, W>(re[w], im[w], std::make_integer_sequence<int, W>{}));
        }
    }
    for (; t < count; ++t)
        for (int w = 0; w < W; ++w)
            lanes[w][2 * t] = rows[t * R + w], lanes[w][2 * t + 1] = rows[t * R + W + w];
}

// Outputs side by side: lane l sums output i + l's window, the same
// products in the same order as a lane of channels would; four registers
// of outputs at once, each sum its own chain.
template <class T>
void firAlongTime(const T* taps, std::int64_t K, const T* x, std::int64_t count, T* y) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W;
    std::int64_t i = 0;
    for (; i + 4 * W <= count; i += 4 * W) {
        V s0{}, s1{}, s2{}, s3{};
        const T* window = x + i + K - 1;
        for (std::int64_t k = K - 1; k >= 0; --k) {
            V b;
            for (int l = 0; l < W; ++l) b[l] = taps[k];
            s0 = scipy_order::firTerm(s0, load<V>(window - k), b);
            s1 = scipy_order::firTerm(s1, load<V>(window - k + W), b);
            s2 = scipy_order::firTerm(s2, load<V>(window - k + 2 * W), b);
            s3 = scipy_order::firTerm(s3, load<V>(window - k + 3 * W), b);
        }
        store(y + i, s0), store(y + i + W, s1), store(y + i + 2 * W, s2), store(y + i + 3 * W, s3);
    }
    // Outputs left over from the blocks of 4 * W, summed in scalars but oldest sample first as
    // above, so an output's value does not depend on which loop reaches it.
    for (; i < count; ++i) {
        T s{};
        for (std::int64_t k = K - 1; k >= 0; --k) s = scipy_order::firTerm(s, x[i + K - 1 - k], taps[k]);
        y[i] = s;
    }
}

// The same for one complex channel (pairs, real part first): W outputs'
// real parts in one register, their imaginary parts in another, the pairs
// parted on the way in and zipped on the way out. taps: K real parts,
// then K imaginary ones.
template <class T>
void firAlongTimeComplex(const T* taps, std::int64_t K, const T* x, std::int64_t count, T* y) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W;
    const auto lanes = std::make_integer_sequence<int, W>{};
    auto pairs = [&](const T* p) {
        const V a = load<V>(p), b = load<V>(p + W);
        return Complex<V>{parts<V, false>(a, b, lanes), parts<V, true>(a, b, lanes)};
    };
    auto put = [&](T* p, Complex<V> v) {
        store(p, zipLow<V, W>(v.re, v.im, lanes));
        store(p + W, zipHigh<V, W>(v.re, v.im, lanes));
    };
    std::int64_t i = 0;
    for (; i + 4 * W <= count; i += 4 * W) {
        Complex<V> s0{}, s1{}, s2{}, s3{};
        const T* window = x + 2 * (i + K - 1);
        for (std::int64_t k = K - 1; k >= 0; --k) {
            V re, im;
            for (int l = 0; l < W; ++l) re[l] = taps[k], im[l] = taps[K + k];
            const Complex<V> b{re, im};
            s0 = scipy_order::firTerm(s0, pairs(window - 2 * k), b);
            s1 = scipy_order::firTerm(s1, pairs(window - 2 * k + 2 * W), b);
            s2 = scipy_order::firTerm(s2, pairs(window - 2 * k + 4 * W), b);
            s3 = scipy_order::firTerm(s3, pairs(window - 2 * k + 6 * W), b);
        }
        put(y + 2 * i, s0), put(y + 2 * (i + W), s1), put(y + 2 * (i + 2 * W), s2),
            put(y + 2 * (i + 3 * W), s3);
    }
    for (; i < count; ++i) {
        Complex<T> s{};
        for (std::int64_t k = K - 1; k >= 0; --k) {
            const T* v = x + 2 * (i + K - 1 - k);
            s = scipy_order::firTerm(s, Complex<T>{v[0], v[1]}, Complex<T>{taps[k], taps[K + k]});
        }
        y[2 * i] = s.re, y[2 * i + 1] = s.im;
    }
}

// One channel's sections side by side: lane l of the result is lane l - 1
// of `from`, lane 0 the input's lane 0.
template <class V, int W, int... I>
LINEAR_INLINE V shiftIn(V from, V input, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(from, input, (I == 0 ? W : I - 1)...);
}

// The pipeline's values: a register (P = 1) or its complex pair.
template <class V, int P>
struct PipeValue;
template <class V>
struct PipeValue<V, 1> {
    typedef V U;
    template <class T>
    static LINEAR_INLINE U at(const T* c, int k) {
        return load<V>(c + k * static_cast<int>(sizeof(V) / sizeof(T)));
    }
    template <int W>
    static LINEAR_INLINE U shift(U from, U input) {
        return shiftIn<V, W>(from, input, std::make_integer_sequence<int, W>{});
    }
    template <class M>
    static LINEAR_INLINE U select(M keep, U a, U b) { return keep ? a : b; }
};
// at() reads register pairs that alternate, real then imaginary, for both coefficients and states.
// select() applies one mask to both parts, so a lane's state is kept or replaced as a whole.
template <class V>
struct PipeValue<V, 2> {
    typedef Complex<V> U;
    template <class T>
    static LINEAR_INLINE U at(const T* c, int k) {
        constexpr int W = sizeof(V) / sizeof(T);
        return {load<V>(c + 2 * k * W), load<V>(c + (2 * k + 1) * W)};
    }
    template <int W>
    static LINEAR_INLINE U shift(U from, U input) {
        return {shiftIn<V, W>(from.re, input.re, std::make_integer_sequence<int, W>{}),
                shiftIn<V, W>(from.im, input.im, std::make_integer_sequence<int, W>{})};
    }
    template <class M>
    static LINEAR_INLINE U select(M keep, U a, U b) {
        return {keep ? a.re : b.re, keep ? a.im : b.im};
    }
};

// At step t lane s works on sample t - s with what lane s - 1 gave at step
// t - 1: each lane performs exactly its section's operations, in order, on
// its samples; a lane outside them (the first s steps, the last
// count - 1 - s) keeps its states by a select and its output is read by no
// lane inside its samples. SciPy's complex loop takes the sample in as its
// product with 1 + 0i before the first section: done here before lane 0.
template <class T, int P = 2>
void pipeline(const T* c, std::int32_t count, const T* x, std::int64_t xStride, T* y,
              std::int64_t yStride, std::int64_t samples, T* states) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W;
    typedef PipeValue<V, P> F;
    typedef typename F::U U;
    // The mask must have lanes as wide as T for the select to work per lane. For float that means
    // 32-bit counters, so samples + count - 1 has to stay below 2^31.
    typedef std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t> I;
    typedef I M __attribute__((vector_size(sizeof(V))));
    U coefficient[5], z0 = F::at(states, 0), z1 = F::at(states, 1), out{};
    for (int k = 0; k < 5; ++k) coefficient[k] = F::at(c, k);
    M lane;
    for (int l = 0; l < W; ++l) lane[l] = static_cast<I>(l);
    const std::int64_t lag = count - 1;
    for (std::int64_t t = 0; t < samples + lag; ++t) {
        U input{};
        if (t < samples) {
            if constexpr (P == 2) {
                const Complex<T> v = scipy_order::sectionInput(Complex<T>{x[t * xStride], x[t * xStride + 1]});
                input.re[0] = v.re, input.im[0] = v.im;
            } else {
                input[0] = x[t * xStride];
            }
        }
        // out still holds the previous step's results here, so each section gets its predecessor's
        // output one step late. Shifting after section() would feed it the wrong sample.
        const U in = F::template shift<W>(out, input);
        U a = z0, b = z1;
        out = scipy_order::section(coefficient, a, b, in);
        // k is the sample each lane is at. With 4 samples, step 4 gives lane 0 k = 4, which is
        // past the end, so lane 0 keeps its state while lanes 1 and 2 still work on samples 3 and
        // 2. Without the mask the zeros fed in after the end would alter the final states.
        const M k = static_cast<I>(t) - lane;
        const M keep = (k >= 0) & (k < static_cast<I>(samples));
        z0 = F::select(keep, a, z0);
        z1 = F::select(keep, b, z1);
        // The first finished sample appears after lag steps. y is written at t - lag, never ahead
        // of the read at t, so x and y may be the same array with the same stride.
        if (t >= lag) {
            if constexpr (P == 2) {
                y[(t - lag) * yStride] = out.re[lag], y[(t - lag) * yStride + 1] = out.im[lag];
            } else {
                y[(t - lag) * yStride] = out[lag];
            }
        }
    }
    if constexpr (P == 2) {
        storeComplex(states, z0);
        storeComplex(states + 2 * W, z1);
    } else {
        store(states, z0);
        store(states + W, z1);
    }
}

// The inverse of moveIn: a transpose turns W rows back into W runs of one channel each. Samples
// that do not fill a block are copied singly, so nothing beyond count is written to a channel.
template <class T>
void moveOut(const T* rows, std::int64_t R, T* const* lanes, std::int64_t count) {
    typedef typename Width<T>::V V;
    constexpr int W = Width<T>::W;
    std::int64_t t = 0;
    for (; t + W <= count; t += W) {
        V r[W];
        for (int k = 0; k < W; ++k) r[k] = load<V>(rows + (t + k) * R);
        transpose<V, W>(r);
        for (int w = 0; w < W; ++w) store(lanes[w] + t, r[w]);
    }
    for (; t < count; ++t)
        for (int w = 0; w < W; ++w) lanes[w][t] = rows[t * R + w];
}

#endif
