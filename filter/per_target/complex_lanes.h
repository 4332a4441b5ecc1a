// Complex values of W rows held split: the W real parts in one register and
// the W imaginary parts in another (Lanes<W>, W = 1 is scalar code). Every
// lane is one row and performs exactly that row's operations, so working W
// rows at once changes no result. Moving values between the interleaved
// ComplexPair blocks and split registers is done with loads, stores and
// shuffles only: -0, infinities and NaN payloads pass unchanged.
//
// Two lane orders:
// - natural: lane i holds row i. Used where A is real (its columns load
//   straight into lanes) and for everything done once per call.
// - paired: what one in-lane unpack of two interleaved registers gives, one
//   shuffle per register. Lanes 2t and 2t+1 hold rows t and W/2 + t. Used
//   where a complex A is read from memory every sample; B and the states
//   then take the same order, so each lane stays one row throughout.
// Compiled once per target (no include guard): see foreach_target.h.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

template <int W>
using Split = Parts<typename Lanes<W>::V>;

// Interleaving and splitting W consecutive ComplexPairs at p (2W doubles).
template <int W>
struct Pack;

template <>
struct Pack<1> {
    static PILQUAY_INLINE Split<1> loadPaired(const ComplexPair* p) { return {p->re, p->im}; }
    static PILQUAY_INLINE Split<1> loadNatural(const ComplexPair* p) { return {p->re, p->im}; }
    static PILQUAY_INLINE void storePaired(ComplexPair* p, Split<1> v) { *p = {v.re, v.im}; }
    static PILQUAY_INLINE void storeNatural(ComplexPair* p, Split<1> v) { *p = {v.re, v.im}; }
};

template <>
struct Pack<2> {
    typedef Lanes<2>::V V;
    static PILQUAY_INLINE Split<2> loadNatural(const ComplexPair* p) {
        const V lo = Lanes<2>::load(&p[0].re), hi = Lanes<2>::load(&p[1].re);
        return {__builtin_shufflevector(lo, hi, 0, 2), __builtin_shufflevector(lo, hi, 1, 3)};
    }
    static PILQUAY_INLINE void storeNatural(ComplexPair* p, Split<2> v) {
        Lanes<2>::store(&p[0].re, __builtin_shufflevector(v.re, v.im, 0, 2));
        Lanes<2>::store(&p[1].re, __builtin_shufflevector(v.re, v.im, 1, 3));
    }
    // With two rows the paired order is the natural one.
    static PILQUAY_INLINE Split<2> loadPaired(const ComplexPair* p) { return loadNatural(p); }
    static PILQUAY_INLINE void storePaired(ComplexPair* p, Split<2> v) { storeNatural(p, v); }
};

template <>
struct Pack<4> {
    typedef Lanes<4>::V V;
    static PILQUAY_INLINE Split<4> loadPaired(const ComplexPair* p) {
        const V lo = Lanes<4>::load(&p[0].re), hi = Lanes<4>::load(&p[2].re);
        return {__builtin_shufflevector(lo, hi, 0, 4, 2, 6),
                __builtin_shufflevector(lo, hi, 1, 5, 3, 7)};
    }
    static PILQUAY_INLINE void storePaired(ComplexPair* p, Split<4> v) {
        Lanes<4>::store(&p[0].re, __builtin_shufflevector(v.re, v.im, 0, 4, 2, 6));
        Lanes<4>::store(&p[2].re, __builtin_shufflevector(v.re, v.im, 1, 5, 3, 7));
    }
    static PILQUAY_INLINE Split<4> loadNatural(const ComplexPair* p) {
        const V lo = Lanes<4>::load(&p[0].re), hi = Lanes<4>::load(&p[2].re);
        return {__builtin_shufflevector(lo, hi, 0, 2, 4, 6),
                __builtin_shufflevector(lo, hi, 1, 3, 5, 7)};
    }
    static PILQUAY_INLINE void storeNatural(ComplexPair* p, Split<4> v) {
        Lanes<4>::store(&p[0].re, __builtin_shufflevector(v.re, v.im, 0, 4, 1, 5));
        Lanes<4>::store(&p[2].re, __builtin_shufflevector(v.re, v.im, 2, 6, 3, 7));
    }
};

template <>
struct Pack<8> {
    typedef Lanes<8>::V V;
    static PILQUAY_INLINE Split<8> loadPaired(const ComplexPair* p) {
        const V lo = Lanes<8>::load(&p[0].re), hi = Lanes<8>::load(&p[4].re);
        return {__builtin_shufflevector(lo, hi, 0, 8, 2, 10, 4, 12, 6, 14),
                __builtin_shufflevector(lo, hi, 1, 9, 3, 11, 5, 13, 7, 15)};
    }
    static PILQUAY_INLINE void storePaired(ComplexPair* p, Split<8> v) {
        Lanes<8>::store(&p[0].re, __builtin_shufflevector(v.re, v.im, 0, 8, 2, 10, 4, 12, 6, 14));
        Lanes<8>::store(&p[4].re, __builtin_shufflevector(v.re, v.im, 1, 9, 3, 11, 5, 13, 7, 15));
    }
    static PILQUAY_INLINE Split<8> loadNatural(const ComplexPair* p) {
        const V lo = Lanes<8>::load(&p[0].re), hi = Lanes<8>::load(&p[4].re);
        return {__builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14),
                __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15)};
    }
    static PILQUAY_INLINE void storeNatural(ComplexPair* p, Split<8> v) {
        Lanes<8>::store(&p[0].re, __builtin_shufflevector(v.re, v.im, 0, 8, 1, 9, 2, 10, 3, 11));
        Lanes<8>::store(&p[4].re, __builtin_shufflevector(v.re, v.im, 4, 12, 5, 13, 6, 14, 7, 15));
    }
};

// Once per call, in natural order: rows 0 .. count-1 of W consecutive
// values, lanes from count on +0. A whole group is one load; a part of one
// is set lane by lane, never reading or writing past element count-1.
template <int W>
PILQUAY_INLINE void setLane(typename Lanes<W>::V& v, int i, double value) {
    if constexpr (W == 1) {
        v = value;
    } else {
        v[i] = value;
    }
}
template <int W>
PILQUAY_INLINE typename Lanes<W>::V loadFirstReal(const double* p, int count) {
    if (count >= W) return Lanes<W>::load(p);
    typename Lanes<W>::V v = Lanes<W>::splat(0.0);
    for (int i = 0; i < count; ++i) setLane<W>(v, i, p[i]);
    return v;
}
template <int W>
PILQUAY_INLINE Split<W> loadFirstComplex(const ComplexPair* p, int count) {
    if (count >= W) return Pack<W>::loadNatural(p);
    Split<W> v{Lanes<W>::splat(0.0), Lanes<W>::splat(0.0)};
    for (int i = 0; i < count; ++i) {
        setLane<W>(v.re, i, p[i].re);
        setLane<W>(v.im, i, p[i].im);
    }
    return v;
}
template <int W>
PILQUAY_INLINE void storeFirstComplex(ComplexPair* p, Split<W> v, int count) {
    if (count >= W) return Pack<W>::storeNatural(p, v);
    for (int i = 0; i < count; ++i) p[i] = ComplexPair{Lanes<W>::lane(v.re, i), Lanes<W>::lane(v.im, i)};
}

