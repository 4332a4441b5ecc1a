#ifndef FILTER_SAMPLE_LOOPS_H
#define FILTER_SAMPLE_LOOPS_H

// The general path's sample loop of a form (form_terms.h): for states >= 1 and
// samples >= 1, it runs the form's recursion over one column, with D's one
// element d, az the A*z and bx the B*x temporary (states elements each;
// rows(B) = states once the checks have passed). The reference recursion
// (reference.h) and every target's fast loops have this type.
#include <cstdint>
#include <tuple>

#include "filter/forms.h"
#include "filter/target_choice.h"

template <class F>
using SampleLoop = void (*)(typename F::State* y, typename F::State* z, const typename F::Coef* A,
                            const typename F::Coef* B, const typename F::Coef* C,
                            typename F::Coef d, const typename F::Sample* x,
                            std::int32_t samples, std::int32_t states, typename F::State* az,
                            typename F::State* bx);

// One form's fast loops on one target, by shape: the register loops built
// for exactly n states (small[n], n = 1 .. kMaxSmallStates; null where a
// form has none, past 8 for the complex forms); beyond, rows worked `lanes`
// at a time with the row sums in registers (wide[groups], groups = rows /
// lanes rounded up; null where they would not fit), or in blocks through az.
constexpr std::int32_t kMaxSmallStates = 16;
template <class F>
struct FormLoops {
    SampleLoop<F> small[kMaxSmallStates + 1];
    SampleLoop<F> wide[9];
    SampleLoop<F> blocked;
    std::int32_t lanes;
};

// The real form's column-group loop: whole groups of `lanes` columns side by
// side, one column per lane of the target's widest register, each column
// with exactly the bits that the real form's sample loop gives it alone
// (real_column_groups_loops.h). For samples >= 1 and 1 <= states <=
// kMaxGroupedStates; column k of y, z and x starts at element k*samples,
// k*states and k*samples. It filters the first lanes*(columns/lanes) columns
// and returns how many; the caller filters the rest.
using ColumnGroupLoop = std::int64_t (*)(double* y, double* z, const double* A, const double* B,
                                         const double* C, double d, const double* x,
                                         std::int32_t samples, std::int32_t states,
                                         std::int64_t columns);

struct ColumnGroupLoops {
    ColumnGroupLoop loop;
    std::int32_t lanes;
};

// A complex form's column-group loop: as ColumnGroupLoop, over that form's
// blocks (y and z of ComplexPair, x of F::Sample), each column with exactly
// the bits that F's sample loop gives it alone
// (complex_column_groups_loops.h).
template <class F>
using FormGroupLoop = std::int64_t (*)(typename F::State* y, typename F::State* z,
                                       const typename F::Coef* A, const typename F::Coef* B,
                                       const typename F::Coef* C, typename F::Coef d,
                                       const typename F::Sample* x, std::int32_t samples,
                                       std::int32_t states, std::int64_t columns);

template <class F>
struct FormGroupLoops {
    FormGroupLoop<F> loop;
    std::int32_t lanes;
};

// One target's column-group loops of the four complex forms, one entry each.
using ComplexGroupLoops =
    std::tuple<FormGroupLoops<ComplexStateForm>, FormGroupLoops<ComplexInputForm>,
               FormGroupLoops<ComplexSystemForm>, FormGroupLoops<AllComplexForm>>;

template <class F>
const FormGroupLoops<F>& groupLoops(const ComplexGroupLoops& t, F) {
    return std::get<FormGroupLoops<F>>(t);
}

// One target's table: every form's loops (targets.h says how to add one).
struct SampleLoops {
    FormLoops<RealForm> real;
    ColumnGroupLoops realGroups;
    FormLoops<ComplexStateForm> complexState;
    FormLoops<ComplexInputForm> complexInput;
    FormLoops<ComplexSystemForm> complexSystem;
    FormLoops<AllComplexForm> allComplex;
    ComplexGroupLoops complexGroups;
};

inline const FormLoops<RealForm>& formLoops(const SampleLoops& t, RealForm) { return t.real; }
inline const FormLoops<ComplexStateForm>& formLoops(const SampleLoops& t, ComplexStateForm) {
    return t.complexState;
}
inline const FormLoops<ComplexInputForm>& formLoops(const SampleLoops& t, ComplexInputForm) {
    return t.complexInput;
}
inline const FormLoops<ComplexSystemForm>& formLoops(const SampleLoops& t, ComplexSystemForm) {
    return t.complexSystem;
}
inline const FormLoops<AllComplexForm>& formLoops(const SampleLoops& t, AllComplexForm) {
    return t.allComplex;
}

// A built target's table (the targets themselves: target_choice.h).
const SampleLoops& targetLoops(std::int32_t target);

// The shape of F's loop for this many states within one target's table.
template <class F>
SampleLoop<F> loopOfShape(const FormLoops<F>& loops, std::int32_t states) {
    if (states <= 0) return nullptr;
    if (states <= kMaxSmallStates && loops.small[states] != nullptr) return loops.small[states];
    // In 64 bits: the policy runs before the checks, on any count.
    const std::int64_t groups = (std::int64_t{states} + loops.lanes - 1) / loops.lanes;
    if (groups <= 8 && loops.wide[groups] != nullptr) return loops.wide[groups];
    return loops.blocked;
}

// The loop that a call of form F with this many states runs: the policy,
// evaluated once per call. The fast module chooses the target and the shape
// (target_policy.cpp); the reference module always gives the reference
// recursion. Null for states <= 0, which no loop serves.
template <class F>
SampleLoop<F> chooseSampleLoop(std::int32_t states);

// Whether and how a real call with this many states filters its channels
// side by side: the column-group loop and its columns per group, or a null
// loop (lanes 0 where channels never go side by side, as in the reference
// module). Null for states <= 0 or beyond kMaxGroupedStates.
ColumnGroupLoops chooseColumnGroups(std::int32_t states);

// The same for a call of complex form F.
template <class F>
FormGroupLoops<F> chooseComplexGroups(std::int32_t states);

#endif
