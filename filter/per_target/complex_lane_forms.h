// Where the operands of a complex form sit in split registers (Lanes<W>,
// complex_lanes.h), so that the sample loops (complex_rows_*.h) are written
// once for all four complex forms. LaneForm<F> only loads, stores and
// spreads values; every term comes from the form F (form_terms.h).
//
// A product by the +0 imaginary part of a real coefficient depends only on
// the complex value, not on the coefficient: v.im*0 is the same double for
// every row of column j and for the output sum. The loops form it once per
// column for all rows (x.im*0 once per sample), and once more where the
// output terms are formed several columns at a time, and that value enters
// every term that calls for it. So every such product still takes part
// (+0*inf and +0*NaN are NaN), and none enters a term that has no such
// product.
//
// Compiled once per target (no include guard): see foreach_target.h.
#ifndef PILQUAY_TARGET_PASS
#error "built once per target: include only inside a target pass (foreach_target.h)"
#endif

const double kFormZero = 0.0;

// A complex value with its products by +0 (WithZeros), spread over W lanes.
template <int W>
using Spread = WithZeros<typename Lanes<W>::V>;

template <int W, bool realCoefficients>
PILQUAY_INLINE Spread<W> spread(const WithZeros<double>& v) {
    using L = Lanes<W>;
    if constexpr (realCoefficients)
        return {L::splat(v.re), L::splat(v.im), L::splat(v.reZero), L::splat(v.imZero)};
    return {L::splat(v.re), L::splat(v.im), L::splat(0.0), L::splat(0.0)};
}

template <class F, bool = F::kComplexSystem>
struct LaneForm;

// A real system: a column of A or the B and C vectors load straight into
// lanes, natural order.
template <class F>
struct LaneForm<F, false> : F {
    static constexpr bool kRealCoefficients = true;
    template <int W>
    using Block = typename Lanes<W>::V;

    template <int W>
    static PILQUAY_INLINE Block<W> loadBlock(const double* p) {
        return Lanes<W>::load(p);
    }
    template <int W>
    static PILQUAY_INLINE Block<W> loadFirstBlock(const double* p, int count) {
        return loadFirstReal<W>(p, count);
    }
    template <int W>
    static PILQUAY_INLINE void setBlockLane(Block<W>& block, int i, double value) {
        setLane<W>(block, i, value);
    }
    template <int W>
    static PILQUAY_INLINE Block<W> loadNaturalBlock(const double* p) {
        return Lanes<W>::load(p);
    }
    // The output terms of W consecutive columns, C[j] times z[j] lane by lane.
    template <int W>
    static PILQUAY_INLINE Split<W> outputTerms(Block<W> c, Split<W> v) {
        const typename Lanes<W>::V zero = Lanes<W>::splat(kFormZero);
        return F::outputTerm(c, Spread<W>{v.re, v.im, v.re * zero, v.im * zero});
    }
    template <int W>
    static PILQUAY_INLINE Split<W> loadRows(const ComplexPair* p) {
        return Pack<W>::loadNatural(p);
    }
    template <int W>
    static PILQUAY_INLINE void storeRows(ComplexPair* p, Split<W> v) {
        Pack<W>::storeNatural(p, v);
    }
};

// A complex system: A is read from memory every sample in the paired lane
// order, B and the states follow it.
template <class F>
struct LaneForm<F, true> : F {
    static constexpr bool kRealCoefficients = false;
    template <int W>
    using Block = Split<W>;

    template <int W>
    static PILQUAY_INLINE Block<W> loadBlock(const ComplexPair* p) {
        return Pack<W>::loadPaired(p);
    }
    template <int W>
    static PILQUAY_INLINE Block<W> loadFirstBlock(const ComplexPair* p, int count) {
        return loadFirstComplex<W>(p, count);
    }
    template <int W>
    static PILQUAY_INLINE void setBlockLane(Block<W>& block, int i, ComplexPair value) {
        setLane<W>(block.re, i, value.re);
        setLane<W>(block.im, i, value.im);
    }
    template <int W>
    static PILQUAY_INLINE Block<W> loadNaturalBlock(const ComplexPair* p) {
        return Pack<W>::loadNatural(p);
    }
    template <int W>
    static PILQUAY_INLINE Split<W> outputTerms(const Block<W>& c, Split<W> v) {
        return F::outputTerm(c, v);
    }
    template <int W>
    static PILQUAY_INLINE Split<W> loadRows(const ComplexPair* p) {
        return Pack<W>::loadPaired(p);
    }
    template <int W>
    static PILQUAY_INLINE void storeRows(ComplexPair* p, Split<W> v) {
        Pack<W>::storePaired(p, v);
    }
};

// The pieces the loops share: a sample spread over W lanes, the scalar
// output term and the output of a finished sum.
template <class F>
struct ComplexLoopForm : LaneForm<F> {
    typedef LaneForm<F> Base;
    static constexpr bool kRealCoefficients = Base::kRealCoefficients;

    template <int W>
    static PILQUAY_INLINE typename Lanes<W>::V spreadSample(double x) {
        return Lanes<W>::splat(x);
    }
    template <int W>
    static PILQUAY_INLINE Spread<W> spreadSample(const WithZeros<double>& x) {
        return spread<W, kRealCoefficients>(x);
    }
    template <int W, class Block, class X>
    static PILQUAY_INLINE Split<W> inputTerms(const Block& b, const X& x) {
        return F::inputTerm(b, spreadSample<W>(x));
    }
    static PILQUAY_INLINE ComplexPair scalarOutputTerm(typename F::Coef c, ComplexPair v) {
        return toPair(F::outputTerm(c, F::state(v)));
    }
    template <class X>
    static PILQUAY_INLINE ComplexPair finish(ComplexPair s, typename F::Coef D, const X& x) {
        return toPair(F::output(Parts<double>{s.re, s.im}, F::feedThrough(D, x)));
    }
};
