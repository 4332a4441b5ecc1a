// The five arithmetic forms of the filter, one struct each: its operand
// types and its four term formulas. Every path's arithmetic is stated here
// and nowhere else; the zero-state loop, the general loops of every target
// and the reference recursion all form their terms through these functions.
//
//   form                 A, B, C, D   x        z, y     the tests' column kernel
//   RealForm             real         real     real     filterRealColumn
//   ComplexStateForm     real         real     complex  filterComplexStateColumn
//   ComplexInputForm     real         complex  complex  filterComplexInputColumn
//   ComplexSystemForm    complex      real     complex  filterComplexSystemColumn
//   AllComplexForm       complex      complex  complex  filterAllComplexColumn
//
// With v = z[j], x = x[k], 0 = +0 and s the finished output sum:
//   rowTerm(a, v)      A(i, j)*z[j], one term of a row of A*z
//   outputTerm(c, v)   C[j]*z[j], one term of the output sum
//   feedThrough(D, x)  d = D*x, added once to s (and the whole output
//                      when there are no states)
//   inputTerm(b, x)    B[i]*x + 0 part by part (what a cleared B*x
//                      temporary holds after its one column)
//   output(s, d)       y[k]
// A real coefficient meeting a complex value is taken as (c, +0) and its
// zero is multiplied: v.re*0 and v.im*0 are formed (once per value, by
// withZeros) and enter every term that calls for them, so +0*inf and +0*NaN
// still turn into NaN. A real sample scales a complex coefficient directly.
//
// The formulas are templates over the value type T: double for the scalar
// code, or a register of lanes for the wide loops (every lane its own row),
// so that scalar and wide code form the same operations. Everything here is
// forced inline. This file has no include guard: forms.h includes it once
// for the scalar code, and every target's pass of the loop source
// (foreach_target.h) includes it again, so that the wide code forms its
// terms in functions built for its own target.

// The two parts of a complex value in registers.
template <class T>
struct Parts {
    T re, im;
};

// A complex value with its two products by +0 (zero when the form has no
// real coefficient to meet it).
template <class T>
struct WithZeros {
    T re, im, reZero, imZero;
};

template <class T>
PILQUAY_INLINE WithZeros<T> withZeros(T re, T im) {
    const T zero{};
    return {re, im, re * zero, im * zero};
}

PILQUAY_INLINE ComplexPair toPair(Parts<double> v) { return ComplexPair{v.re, v.im}; }

// Real coefficient a times (v.re, v.im), a taken as (a, +0).
template <class T, class V>
PILQUAY_INLINE Parts<T> realByComplex(T a, const V& v) {
    return {v.re * a - v.imZero, v.im * a + v.reZero};
}

// Complex coefficient a times complex v, v's parts first.
template <class A, class V>
PILQUAY_INLINE auto complexByComplex(const A& a, const V& v) -> Parts<decltype(v.re * a.re)> {
    return {v.re * a.re - v.im * a.im, v.im * a.re + v.re * a.im};
}

template <class P>
PILQUAY_INLINE auto plusZero(const P& p) -> Parts<decltype(p.re)> {
    const decltype(p.re) zero{};
    return {p.re + zero, p.im + zero};
}

template <class S, class D>
PILQUAY_INLINE auto addParts(const S& s, const D& d) -> Parts<decltype(s.re + d.re)> {
    return {s.re + d.re, s.im + d.im};
}

struct RealForm {
    typedef double Coef;
    typedef double Sample;
    typedef double State;
    static constexpr bool kComplexSystem = false, kComplexInput = false, kComplexState = false;

    template <class T>
    static PILQUAY_INLINE T rowTerm(T a, T v) { return a * v; }
    template <class T>
    static PILQUAY_INLINE T outputTerm(T c, T v) { return c * v; }
    template <class T>
    static PILQUAY_INLINE T feedThrough(T D, T x) { return D * x; }
    template <class T>
    static PILQUAY_INLINE T inputTerm(T b, T x) { return b * x + T{}; }
    template <class T>
    static PILQUAY_INLINE T output(T s, T d) { return s + d; }
    static PILQUAY_INLINE double sample(double x) { return x; }
    // Without states: the bare product, a -0 passes through.
    static PILQUAY_INLINE double zeroStateOutput(double D, double x) { return feedThrough(D, x); }
};

// The two forms of a real system with complex states share their row and
// output terms; the states' products by +0 come with v.
struct RealSystemComplexStateTerms {
    typedef double Coef;
    typedef ComplexPair State;
    static constexpr bool kComplexSystem = false, kComplexState = true;

    template <class T, class V>
    static PILQUAY_INLINE Parts<T> rowTerm(T a, const V& v) { return realByComplex(a, v); }
    template <class T, class V>
    static PILQUAY_INLINE Parts<T> outputTerm(T c, const V& v) { return realByComplex(c, v); }
    // A state as the terms take it.
    static PILQUAY_INLINE WithZeros<double> state(ComplexPair v) { return withZeros(v.re, v.im); }
};

struct ComplexStateForm : RealSystemComplexStateTerms {
    typedef double Sample;
    static constexpr bool kComplexInput = false;

    // Both factors real: one product, no zero imaginary part is formed.
    template <class T>
    static PILQUAY_INLINE T feedThrough(T D, T x) { return D * x; }
    template <class T>
    static PILQUAY_INLINE Parts<T> inputTerm(T b, T x) { return {b * x + T{}, T{}}; }
    template <class P, class T>
    static PILQUAY_INLINE P output(const P& s, T d) { return {s.re + d, s.im}; }
    static PILQUAY_INLINE double sample(double x) { return x; }
    // Without states the imaginary part is a stored +0, whatever D*x is.
    static PILQUAY_INLINE ComplexPair zeroStateOutput(double D, double x) {
        return ComplexPair{feedThrough(D, x), 0.0};
    }
};

struct ComplexInputForm : RealSystemComplexStateTerms {
    typedef ComplexPair Sample;
    static constexpr bool kComplexInput = true;

    template <class T, class V>
    static PILQUAY_INLINE Parts<T> feedThrough(T D, const V& x) { return realByComplex(D, x); }
    template <class T, class V>
    static PILQUAY_INLINE Parts<T> inputTerm(T b, const V& x) { return plusZero(realByComplex(b, x)); }
    template <class S, class D>
    static PILQUAY_INLINE auto output(const S& s, const D& d) { return addParts(s, d); }
    static PILQUAY_INLINE WithZeros<double> sample(ComplexPair x) { return withZeros(x.re, x.im); }
    static PILQUAY_INLINE ComplexPair zeroStateOutput(double D, ComplexPair x) {
        return toPair(feedThrough(D, sample(x)));
    }
};

// The two forms of a complex system: no term with a constant zero factor.
struct ComplexSystemTerms {
    typedef ComplexPair Coef;
    typedef ComplexPair State;
    static constexpr bool kComplexSystem = true, kComplexState = true;

    template <class A, class V>
    static PILQUAY_INLINE auto rowTerm(const A& a, const V& v) { return complexByComplex(a, v); }
    // Written with C first, as the output sum states it.
    template <class C, class V>
    static PILQUAY_INLINE auto outputTerm(const C& c, const V& v) -> Parts<decltype(c.re * v.re)> {
        return {c.re * v.re - c.im * v.im, c.re * v.im + c.im * v.re};
    }
    template <class S, class D>
    static PILQUAY_INLINE auto output(const S& s, const D& d) { return addParts(s, d); }
    static PILQUAY_INLINE WithZeros<double> state(ComplexPair v) { return {v.re, v.im, 0.0, 0.0}; }
};

struct ComplexSystemForm : ComplexSystemTerms {
    typedef double Sample;
    static constexpr bool kComplexInput = false;

    template <class C, class T>
    static PILQUAY_INLINE auto feedThrough(const C& D, T x) -> Parts<T> {
        return {D.re * x, D.im * x};
    }
    template <class C, class T>
    static PILQUAY_INLINE auto inputTerm(const C& b, T x) -> Parts<T> {
        return {b.re * x + T{}, b.im * x + T{}};
    }
    static PILQUAY_INLINE double sample(double x) { return x; }
    static PILQUAY_INLINE ComplexPair zeroStateOutput(ComplexPair D, double x) {
        return toPair(feedThrough(D, x));
    }
};

struct AllComplexForm : ComplexSystemTerms {
    typedef ComplexPair Sample;
    static constexpr bool kComplexInput = true;

    // D's parts first.
    template <class C, class V>
    static PILQUAY_INLINE auto feedThrough(const C& D, const V& x) -> Parts<decltype(D.re * x.re)> {
        return {D.re * x.re - D.im * x.im, D.re * x.im + D.im * x.re};
    }
    template <class C, class V>
    static PILQUAY_INLINE auto inputTerm(const C& b, const V& x) {
        return plusZero(complexByComplex(b, x));
    }
    static PILQUAY_INLINE WithZeros<double> sample(ComplexPair x) { return {x.re, x.im, 0.0, 0.0}; }
    static PILQUAY_INLINE ComplexPair zeroStateOutput(ComplexPair D, ComplexPair x) {
        return toPair(feedThrough(D, x));
    }
};
