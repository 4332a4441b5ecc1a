// Lanes<W>: W doubles side by side in one register, with element-wise
// products and sums. Each lane is its own row of a matrix-vector product, so
// working W rows at once changes no result: every lane performs exactly the
// operations of its row, in the same order.
//
// Compiled once per target (no include guard, see foreach_target.h), each
// copy with internal linkage. Nothing here does
// arithmetic to move values: splat, lane access, loads and stores are moves
// and shuffles, so -0, infinities and NaN payloads pass unchanged.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

#include "filter/forms.h"

namespace {


// splat spreads lane 0 with one shuffle. (Setting the lanes one by one, or
// listing the value once per lane, can be built as a chain of inserts.)
template <int W>
struct VectorOf;
template <>
struct VectorOf<2> {
    typedef double type __attribute__((vector_size(16)));
    static PILQUAY_INLINE type splat(double v) {
        const type t = {v};
        return __builtin_shufflevector(t, t, 0, 0);
    }
};
template <>
struct VectorOf<4> {
    typedef double type __attribute__((vector_size(32)));
    static PILQUAY_INLINE type splat(double v) {
        const type t = {v};
        return __builtin_shufflevector(t, t, 0, 0, 0, 0);
    }
};
template <>
struct VectorOf<8> {
    typedef double type __attribute__((vector_size(64)));
    static PILQUAY_INLINE type splat(double v) {
        const type t = {v};
        return __builtin_shufflevector(t, t, 0, 0, 0, 0, 0, 0, 0, 0);
    }
};

template <int W>
struct Lanes {
    typedef typename VectorOf<W>::type V;

    static PILQUAY_INLINE V splat(double value) { return VectorOf<W>::splat(value); }
    static PILQUAY_INLINE double lane(V v, int i) { return v[i]; }
    static PILQUAY_INLINE V load(const double* p) {
        V v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static PILQUAY_INLINE void store(double* p, V v) { __builtin_memcpy(p, &v, sizeof v); }
    // The first count values from p, the other lanes +0: never reads past p[count-1].
    static PILQUAY_INLINE V loadFirst(const double* p, int count) {
        V v = {};
        for (int i = 0; i < W && i < count; ++i) v[i] = p[i];
        return v;
    }
    // Writes only the first count lanes.
    static PILQUAY_INLINE void storeFirst(double* p, V v, int count) {
        for (int i = 0; i < W && i < count; ++i) p[i] = v[i];
    }
};

// One lane: plain scalar registers, for systems too small to fill a vector.
template <>
struct Lanes<1> {
    typedef double V;

    static PILQUAY_INLINE V splat(double value) { return value; }
    static PILQUAY_INLINE double lane(V v, int) { return v; }
    static PILQUAY_INLINE V load(const double* p) { return *p; }
    static PILQUAY_INLINE void store(double* p, V v) { *p = v; }
    static PILQUAY_INLINE V loadFirst(const double* p, int count) { return count > 0 ? *p : 0.0; }
    static PILQUAY_INLINE void storeFirst(double* p, V v, int count) {
        if (count > 0) *p = v;
    }
};

}  // namespace
