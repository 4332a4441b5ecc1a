#ifndef FILTER_REFERENCE_H
#define FILTER_REFERENCE_H

// The filter's recursion for every form (form_terms.h), written plainly over the
// vector primitives, one operation per line. This is the one statement of the
// order of operations: every fast loop (filter/per_target/) performs exactly
// these operations, each product and each sum its own rounded operation, and
// says only how it lays them out. With n = states, d = D[0], and p, q the A*z
// and B*x temporaries, for k = 0 .. samples-1, part by part for complex
// values:
//   s    = (...((+0 + t(C[0], z[0])) + t(C[1], z[1])) + ...) + t(C[n-1], z[n-1])
//   y[k] = F::output(s, F::feedThrough(d, x[k]))   the feed-through added once,
//                                                  to the finished sum
//   p    = A*z       each row (...((+0 + t(A(i,0), z[0])) + ...) + t(A(i,n-1), z[n-1])
//   q    = B*x[k]    each part +0 + product (F::inputTerm)
//   z    = p + q     element by element, all from the states before sample k
// t being the form's outputTerm or rowTerm (for the real form the product
// C[j]*z[j] or A(i,j)*z[j]); every sum runs over j in increasing order. It is
// what every fast loop must give bit for bit, and the sample loop of the
// reference module. Bit for bit but for the payload and sign of a computed
// NaN: where two NaNs meet in one add or product, the result takes the
// payload of the operand in a given place, and the compiler may swap the
// operands of any add or product (they commute for every other value), in
// the reference as in the fast loops. So a NaN is a NaN in the same element
// and part everywhere, and its payload is kept only where a value is copied
// without arithmetic.
//
// The fast loops differ from it in two places, neither of which can change
// a bit:
// - A row sum of p starts at its first term t0 rather than at +0 + t0. The
//   two can differ only in the sign of a zero: while every term so far is -0,
//   the sum without the +0 is -0 and the one with it is +0; any other term
//   makes them equal from then on (a NaN passes through +0 + NaN). The state
//   add then takes q, each part of which is +0 + product (or a stored +0) and
//   so never -0, since round to nearest gives -0 for a sum only when both
//   terms are -0; and -0 + q and +0 + q are the same for every such q. The
//   output sum keeps its +0 start, since d can be -0.
// - Where a register loop has a lane to spare (complex loops) or one made
//   for it (real loops in vector registers), the output rides in it as one
//   more row (C as its row of A, D as its element of B): its terms are
//   the row terms with C[j] in place of A(i, j) and its input term is d + 0,
//   the output's own products and sums (only the operand order of a
//   commutative product or add differs, which no value but a NaN's payload
//   can show). The lane's sum s' starts at its first term, so s = s' + 0
//   (they differ only when every term is -0, where s' is -0 and the +0 start
//   gives +0, as s' + 0 does), and the lane's update gives s' + (d + 0) while
//   y = s + d. Each + 0 only turns a -0 into +0, and a sum is -0 only when
//   both its terms are, so s' + (d + 0) = (s' + 0) + d in every case. In the
//   complex-state form the lane's imaginary update is s'.im + 0 = s.im, that
//   form's imaginary output.
#include <cstdint>

#include "filter/complex_pair.h"
#include "filter/complex_primitives.h"
#include "filter/forms.h"
#include "filter/real_primitives.h"

// The primitives of each form's A*z, B*x and state update.
template <auto aTimesZPrimitive, auto bTimesXPrimitive, auto updatePrimitive>
struct PrimitivesOf {
    static constexpr auto aTimesZ = aTimesZPrimitive;
    static constexpr auto bTimesX = bTimesXPrimitive;
    static constexpr auto update = updatePrimitive;
};
template <class F>
struct ReferencePrimitives;
template <>
struct ReferencePrimitives<RealForm> : PrimitivesOf<&matVecReal, &matVecReal, &addReal> {};
template <>
struct ReferencePrimitives<ComplexStateForm>
    : PrimitivesOf<&matVecRealByComplex, &matVecRealToComplex, &addComplex> {};
template <>
struct ReferencePrimitives<ComplexInputForm>
    : PrimitivesOf<&matVecRealByComplex, &matVecRealByComplex, &addComplex> {};
template <>
struct ReferencePrimitives<ComplexSystemForm>
    : PrimitivesOf<&matVecComplexByComplex, &matVecComplexByReal, &addComplex> {};
template <>
struct ReferencePrimitives<AllComplexForm>
    : PrimitivesOf<&matVecComplexByComplex, &matVecComplexByComplex, &addComplex> {};

// s = C*z, from +0, one term at a time in increasing j.
inline double referenceOutputSum(RealForm, const double* C, const double* z, std::int32_t n) {
    return dotReal(C, z, n);
}
template <class F>
Parts<double> referenceOutputSum(F, const typename F::Coef* C, const ComplexPair* z,
                                 std::int32_t n) {
    Parts<double> s{0.0, 0.0};
    for (std::int32_t j = 0; j < n; ++j) {
        const Parts<double> t = F::outputTerm(C[j], F::state(z[j]));
        s.re = s.re + t.re;
        s.im = s.im + t.im;
    }
    return s;
}

inline double referenceOutput(double y) { return y; }
inline ComplexPair referenceOutput(Parts<double> y) { return toPair(y); }

// The general path of form F (sample_loops.h gives the arguments).
template <class F>
void referenceSamples(typename F::State* y, typename F::State* z, const typename F::Coef* A,
                      const typename F::Coef* B, const typename F::Coef* C, typename F::Coef d,
                      const typename F::Sample* x, std::int32_t samples, std::int32_t states,
                      typename F::State* az, typename F::State* bx) {
    typedef ReferencePrimitives<F> P;
    for (std::int32_t k = 0; k < samples; ++k) {
        const auto dk = F::feedThrough(d, F::sample(x[k]));
        const auto s = referenceOutputSum(F{}, C, z, states);
        y[k] = referenceOutput(F::output(s, dk));
        P::aTimesZ(az, A, z, states, states);
        P::bTimesX(bx, B, &x[k], states, 1);
        P::update(z, az, bx, states);
    }
}

#endif
