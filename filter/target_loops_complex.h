// The body of each target_loops_<complex form>.cpp: the fast sample loops and
// the column-group loop of the complex form PILQUAY_COMPLEX_LOOPS_FORM (its
// name without "Form": ComplexState, ComplexInput, ComplexSystem,
// AllComplex), built once per target (foreach_target.h), each build a
// translation unit of its own. One unit per form keeps each compile short
// and lets the forms build side by side. Every lane performs exactly its own
// row's operations in the order of the form's recursion (reference.h), so
// every target gives the same bits; only how many rows are worked at once
// differs. The pass ends with the form's part of the target's table
// (target_tables.h). No include guard: the pass includes this file again.
#ifndef PILQUAY_COMPLEX_LOOPS_FORM
#error "define PILQUAY_COMPLEX_LOOPS_FORM, the complex form whose loops this unit builds"
#endif

#ifndef PILQUAY_TARGET_PASS

#include <cstdint>

#include "filter/complex_pair.h"
#include "filter/forms.h"
#include "filter/sample_loops.h"
#include "filter/target_tables.h"

#define PILQUAY_LOOP_SOURCE "filter/target_loops_complex.h"
#include "filter/foreach_target.h"

#ifdef PILQUAY_TARGET_NAMESPACE
#define PILQUAY_COMPLEX_LOOPS_NAMED(prefix, suffix) \
    PILQUAY_TARGET_CAT(PILQUAY_TARGET_CAT(prefix, PILQUAY_COMPLEX_LOOPS_FORM), suffix)
namespace PILQUAY_TARGET_NAMESPACE {
const FormLoops<::PILQUAY_TARGET_CAT(PILQUAY_COMPLEX_LOOPS_FORM, Form)>
    PILQUAY_COMPLEX_LOOPS_NAMED(k, Loops) = kPassLoops;
const FormGroupLoops<::PILQUAY_TARGET_CAT(PILQUAY_COMPLEX_LOOPS_FORM, Form)>
    PILQUAY_COMPLEX_LOOPS_NAMED(k, Groups) = kPassGroups;
}
#undef PILQUAY_COMPLEX_LOOPS_NAMED
#endif

#else  // one target's pass

#include "filter/form_terms.h"
#include "filter/per_target/real_lanes.h"
#include "filter/per_target/complex_lanes.h"
#include "filter/per_target/complex_lane_forms.h"
#include "filter/per_target/complex_rows_small.h"
#include "filter/per_target/complex_rows_wide.h"
#include "filter/per_target/real_column_groups_loops.h"
#include "filter/per_target/complex_column_groups_loops.h"
#include "filter/per_target/complex_column_groups_table.h"

constexpr int kWide = PILQUAY_TARGET_LANES;

// Complex register loops: up to three states, pairs (a state is spread from
// a 128-bit register by an in-lane shuffle, which takes a cycle, where
// spreading it from a wider one takes three, and that spread is on the way
// from the states to the next states). From four states on, the N rows and
// the output (in a lane to spare, complex_rows_small.h) in one register
// pair where the widest register allows.
constexpr int complexSmallLanes(int N) { return N <= 3 ? 2 : (kWide < 8 ? kWide : 8); }

// Groups of rows whose two complex row sums fit in registers with room to
// spare: 32 registers on the widest set, 16 otherwise.
constexpr int kComplexMaxGroups = kWide == 8 ? 8 : 4;

template <class F, int N>
void complexSmall(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                  const typename F::Coef* B, const typename F::Coef* C, typename F::Coef d,
                  const typename F::Sample* x, std::int32_t samples, std::int32_t, ComplexPair*,
                  ComplexPair*) {
    filterComplexSmall<ComplexLoopForm<F>, N, complexSmallLanes(N)>(y, z, A, B, C, d, x, samples);
}
template <class F, int G>
void complexWide(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                 const typename F::Coef* B, const typename F::Coef* C, typename F::Coef d,
                 const typename F::Sample* x, std::int32_t samples, std::int32_t n, ComplexPair*,
                 ComplexPair*) {
    filterComplexWide<ComplexLoopForm<F>, kWide, G, G == kComplexMaxGroups>(y, z, A, B, C, d, x,
                                                                            samples, n);
}
template <class F>
void complexBlocked(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                    const typename F::Coef* B, const typename F::Coef* C, typename F::Coef d,
                    const typename F::Sample* x, std::int32_t samples, std::int32_t n,
                    ComplexPair* az, ComplexPair*) {
    filterComplexBlocked<ComplexLoopForm<F>, kWide, kComplexMaxGroups>(y, z, A, B, C, d, x,
                                                                       samples, n, az);
}

template <class F, int G>
constexpr SampleLoop<F> complexWideIfFits() {
    if constexpr (G <= kComplexMaxGroups) return &complexWide<F, G>;
    return nullptr;
}

template <class Shared, class F>
constexpr FormLoops<Shared> complexLoops() {
    FormLoops<Shared> t{};
    t.small[1] = &complexSmall<F, 1>, t.small[2] = &complexSmall<F, 2>;
    t.small[3] = &complexSmall<F, 3>, t.small[4] = &complexSmall<F, 4>;
    t.small[5] = &complexSmall<F, 5>, t.small[6] = &complexSmall<F, 6>;
    t.small[7] = &complexSmall<F, 7>, t.small[8] = &complexSmall<F, 8>;
    t.wide[2] = complexWideIfFits<F, 2>(), t.wide[3] = complexWideIfFits<F, 3>();
    t.wide[4] = complexWideIfFits<F, 4>(), t.wide[5] = complexWideIfFits<F, 5>();
    t.wide[6] = complexWideIfFits<F, 6>(), t.wide[7] = complexWideIfFits<F, 7>();
    t.wide[8] = complexWideIfFits<F, 8>();
    t.blocked = &complexBlocked<F>;
    t.lanes = kWide;
    return t;
}

// This target's part of the table, under the form's shared name
// (sample_loops.h); the loops use this pass's own copy of the form.
typedef PILQUAY_TARGET_CAT(PILQUAY_COMPLEX_LOOPS_FORM, Form) PassForm;
typedef ::PILQUAY_TARGET_CAT(PILQUAY_COMPLEX_LOOPS_FORM, Form) SharedForm;
constexpr FormLoops<SharedForm> kPassLoops = complexLoops<SharedForm, PassForm>();
constexpr FormGroupLoops<SharedForm> kPassGroups = complexGroupLoopsOf<SharedForm, PassForm>();

#endif
