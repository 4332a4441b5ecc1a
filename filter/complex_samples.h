#ifndef FILTER_COMPLEX_SAMPLES_H
#define FILTER_COMPLEX_SAMPLES_H

#include <cstdint>

#include "complex_pair.h"
#include "cpu_dispatch.h"

// The general paths' sample loops of the four complex kernels, for
// states >= 1 and samples >= 1, built for the instruction set isa (which the
// processor must support). Each computes its kernel's recursion exactly
// (complex_state_kernels.h, complex_system_kernels.h); every instruction set
// gives the same bits, only how many rows are worked at once differs. az is
// the A*z temporary (states values): it holds row sums only when they do not
// fit in registers, and is never read before it is written.
//
// The row sums start at their first term t0 rather than at +0 + t0. The two
// running sums can differ only in the sign of a zero: while every term so
// far is -0, the sum without the +0 is -0 and the sum with it is +0; any
// other term makes them equal from then on (a NaN term passes through +0 +
// NaN unchanged). The state add then takes q = B*x[k], each part of which is
// a sum +0 + product (or the +0 that nothing is added to) and so never -0,
// since round to nearest gives -0 for a sum only when both terms are -0; and
// -0 + q and +0 + q are the same for every such q. So z gets the same bits,
// and each sample has one dependent add fewer on the way from the states to
// the next states. The output sum keeps its +0 start, since the feed-through
// term can be -0.
void filterComplexStateSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z, const double* A,
                               const double* B, const double* C, double D, const double* x,
                               std::int32_t samples, std::int32_t states, ComplexPair* az);
void filterComplexInputSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z, const double* A,
                               const double* B, const double* C, double D, const ComplexPair* x,
                               std::int32_t samples, std::int32_t states, ComplexPair* az);
void filterComplexSystemSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z,
                                const ComplexPair* A, const ComplexPair* B, const ComplexPair* C,
                                ComplexPair D, const double* x, std::int32_t samples,
                                std::int32_t states, ComplexPair* az);
void filterAllComplexSamples(VectorIsa isa, ComplexPair* y, ComplexPair* z, const ComplexPair* A,
                             const ComplexPair* B, const ComplexPair* C, ComplexPair D,
                             const ComplexPair* x, std::int32_t samples, std::int32_t states,
                             ComplexPair* az);

#endif
