#ifndef FILTER_COMPLEX_FORMS_H
#define FILTER_COMPLEX_FORMS_H

// How the four complex kernels form their products, one struct per kernel
// with the same members, so that the sample loops (complex_rows_*.h) are
// written once for all four. With z[j] = v, x = x[k], and 0 = +0:
//
//                 StateForm          InputForm           SystemForm        AllComplexForm
//   A, B, C, D    real               real                complex           complex
//   x             real               complex             real              complex
//   row term      (v.re*a - v.im*0,  v.im*a + v.re*0)    (v.re*a.re - v.im*a.im,
//   (A*z, C*z)                                            v.im*a.re + v.re*a.im)
//   d = D*x       D*x                (x.re*D - x.im*0,   (D.re*x, D.im*x)  (D.re*x.re - D.im*x.im,
//                                     x.im*D + x.re*0)                      D.re*x.im + D.im*x.re)
//   y             (s.re + d, s.im)   (s.re + d.re, s.im + d.im) in the other three
//   q = B*x + 0   (b*x + 0, +0)      (x.re*b - x.im*0,   (b.re*x + 0,      (x.re*b.re - x.im*b.im,
//                                     x.im*b + x.re*0)    b.im*x + 0)       x.im*b.re + x.re*b.im)
//                                     each part + 0                         each part + 0
// (the output term of the complex-system forms is written with C first:
// C.re*v.re - C.im*v.im, C.re*v.im + C.im*v.re, as the kernels state it.)
//
// A product by the +0 imaginary part of a real coefficient depends only on
// the complex value, not on the coefficient: v.im*0 is the same double for
// every row of column j and for the output sum. The loops form it once per
// column for all rows (x.im*0 once per sample), and once more where the
// output terms are formed several columns at a time, and that value enters
// every term that calls for it. So every such product still takes part
// (+0*inf and +0*NaN are NaN), and none enters a term that has no such
// product.

#include "complex_lanes.h"

namespace {

const double kFormZero = 0.0;

// A complex value with its two products by +0 (formed only for the forms
// whose coefficients are real).
struct WithZeros {
    double re, im, reZero, imZero;
};
template <bool realCoefficients>
PILQUAY_INLINE WithZeros withZeros(double re, double im) {
    if constexpr (realCoefficients) return {re, im, re * kFormZero, im * kFormZero};
    return {re, im, 0.0, 0.0};
}

// The same, spread over W lanes.
template <int W>
struct Spread {
    typename Lanes<W>::V re, im, reZero, imZero;
};
template <int W, bool realCoefficients>
PILQUAY_INLINE Spread<W> spread(const WithZeros& v) {
    using L = Lanes<W>;
    if constexpr (realCoefficients)
        return {L::splat(v.re), L::splat(v.im), L::splat(v.reZero), L::splat(v.imZero)};
    return {L::splat(v.re), L::splat(v.im), L::splat(0.0), L::splat(0.0)};
}

// The row and output terms of a real system: a taken as (a, +0).
struct RealSystemTerms {
    typedef double Coef;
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
    static PILQUAY_INLINE void setLane(Block<W>& block, int i, double value) {
        ::setLane<W>(block, i, value);
    }
    // z[j] times C[j] for the output sum.
    static PILQUAY_INLINE ComplexPair outputTerm(double c, const WithZeros& v) {
        const double re = v.re * c - v.imZero;
        const double im = v.im * c + v.reZero;
        return {re, im};
    }
    // A(i, j) times z[j] for W rows.
    template <int W>
    static PILQUAY_INLINE Split<W> rowTerm(Block<W> a, const Spread<W>& v) {
        return {v.re * a - v.imZero, v.im * a + v.reZero};
    }
    // The output terms of W consecutive columns, C[j] times z[j] lane by lane.
    template <int W>
    static PILQUAY_INLINE Block<W> loadNaturalBlock(const double* p) {
        return Lanes<W>::load(p);
    }
    template <int W>
    static PILQUAY_INLINE Split<W> outputTerms(Block<W> c, Split<W> v) {
        const typename Lanes<W>::V zero = Lanes<W>::splat(kFormZero);
        return {v.re * c - v.im * zero, v.im * c + v.re * zero};
    }
    // The states of W rows, in the lane order of this system's blocks.
    template <int W>
    static PILQUAY_INLINE Split<W> loadRows(const ComplexPair* p) {
        return Pack<W>::loadNatural(p);
    }
    template <int W>
    static PILQUAY_INLINE void storeRows(ComplexPair* p, Split<W> v) {
        Pack<W>::storeNatural(p, v);
    }
};

// The row and output terms of a complex system.
struct ComplexSystemTerms {
    typedef ComplexPair Coef;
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
    static PILQUAY_INLINE void setLane(Block<W>& block, int i, ComplexPair value) {
        ::setLane<W>(block.re, i, value.re);
        ::setLane<W>(block.im, i, value.im);
    }
    static PILQUAY_INLINE ComplexPair outputTerm(ComplexPair c, const WithZeros& v) {
        const double re = c.re * v.re - c.im * v.im;
        const double im = c.re * v.im + c.im * v.re;
        return {re, im};
    }
    template <int W>
    static PILQUAY_INLINE Split<W> rowTerm(const Block<W>& a, const Spread<W>& v) {
        return {v.re * a.re - v.im * a.im, v.im * a.re + v.re * a.im};
    }
    template <int W>
    static PILQUAY_INLINE Block<W> loadNaturalBlock(const ComplexPair* p) {
        return Pack<W>::loadNatural(p);
    }
    template <int W>
    static PILQUAY_INLINE Split<W> outputTerms(const Block<W>& c, Split<W> v) {
        return {c.re * v.re - c.im * v.im, c.re * v.im + c.im * v.re};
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

// filterComplexStateColumn: real system, real samples.
struct StateForm : RealSystemTerms {
    typedef double Sample;
    typedef double SampleValue;
    static PILQUAY_INLINE SampleValue sample(double x) { return x; }
    static PILQUAY_INLINE ComplexPair output(ComplexPair s, double D, double x) {
        const double d = D * x;
        return {s.re + d, s.im};
    }
    template <int W>
    static PILQUAY_INLINE Split<W> inputTerm(Block<W> b, double x) {
        using L = Lanes<W>;
        return {b * L::splat(x) + L::splat(0.0), L::splat(0.0)};
    }
};

// filterComplexInputColumn: real system, complex samples.
struct InputForm : RealSystemTerms {
    typedef ComplexPair Sample;
    typedef WithZeros SampleValue;
    static PILQUAY_INLINE SampleValue sample(ComplexPair x) { return withZeros<true>(x.re, x.im); }
    static PILQUAY_INLINE ComplexPair output(ComplexPair s, double D, const WithZeros& x) {
        const double dRe = x.re * D - x.imZero;
        const double dIm = x.im * D + x.reZero;
        return {s.re + dRe, s.im + dIm};
    }
    template <int W>
    static PILQUAY_INLINE Split<W> inputTerm(Block<W> b, const WithZeros& x) {
        using L = Lanes<W>;
        const Split<W> p = rowTerm<W>(b, spread<W, true>(x));
        return {p.re + L::splat(0.0), p.im + L::splat(0.0)};
    }
};

// filterComplexSystemColumn: complex system, real samples.
struct SystemForm : ComplexSystemTerms {
    typedef double Sample;
    typedef double SampleValue;
    static PILQUAY_INLINE SampleValue sample(double x) { return x; }
    static PILQUAY_INLINE ComplexPair output(ComplexPair s, ComplexPair D, double x) {
        const double dRe = D.re * x;
        const double dIm = D.im * x;
        return {s.re + dRe, s.im + dIm};
    }
    template <int W>
    static PILQUAY_INLINE Split<W> inputTerm(const Block<W>& b, double x) {
        using L = Lanes<W>;
        const typename L::V xv = L::splat(x);
        return {b.re * xv + L::splat(0.0), b.im * xv + L::splat(0.0)};
    }
};

// filterAllComplexColumn: complex system, complex samples.
struct AllComplexForm : ComplexSystemTerms {
    typedef ComplexPair Sample;
    typedef WithZeros SampleValue;
    static PILQUAY_INLINE SampleValue sample(ComplexPair x) { return withZeros<false>(x.re, x.im); }
    static PILQUAY_INLINE ComplexPair output(ComplexPair s, ComplexPair D, const WithZeros& x) {
        const double dRe = D.re * x.re - D.im * x.im;
        const double dIm = D.re * x.im + D.im * x.re;
        return {s.re + dRe, s.im + dIm};
    }
    template <int W>
    static PILQUAY_INLINE Split<W> inputTerm(const Block<W>& b, const WithZeros& x) {
        using L = Lanes<W>;
        const Split<W> p = rowTerm<W>(b, spread<W, false>(x));
        return {p.re + L::splat(0.0), p.im + L::splat(0.0)};
    }
};

}  // namespace

#endif
