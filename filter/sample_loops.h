#ifndef FILTER_SAMPLE_LOOPS_H
#define FILTER_SAMPLE_LOOPS_H

// The general path's sample loop of a form (form_terms.h): for states >= 1 and
// samples >= 1, it runs the form's recursion over one column, with D's one
// element d, az the A*z and bx the B*x temporary (states elements each;
// rows(B) = states once the checks have passed). The reference recursion
// (reference.h) and every target's fast loops have this type.
#include <cstdint>

#include "filter/forms.h"

template <class F>
using SampleLoop = void (*)(typename F::State* y, typename F::State* z, const typename F::Coef* A,
                            const typename F::Coef* B, const typename F::Coef* C,
                            typename F::Coef d, const typename F::Sample* x,
                            std::int32_t samples, std::int32_t states, typename F::State* az,
                            typename F::State* bx);

// One form's fast loops on one target, by shape: the register loops built
// for exactly n states (small[n], n = 1 .. 8); beyond, rows worked `lanes` at
// a time with the row sums in registers (wide[groups], groups = rows / lanes
// rounded up; null where they would not fit), or in blocks through az.
template <class F>
struct FormLoops {
    SampleLoop<F> small[9];
    SampleLoop<F> wide[9];
    SampleLoop<F> blocked;
    std::int32_t lanes;
};

// One target's table: every form's loops (targets.h says how to add one).
struct SampleLoops {
    FormLoops<RealForm> real;
    FormLoops<ComplexStateForm> complexState;
    FormLoops<ComplexInputForm> complexInput;
    FormLoops<ComplexSystemForm> complexSystem;
    FormLoops<AllComplexForm> allComplex;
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

// The targets this build has (targets.h), and whether this processor runs
// them (asked once per process).
std::int32_t targetCount();
const char* targetName(std::int32_t target);
bool targetAvailable(std::int32_t target);
const SampleLoops& targetLoops(std::int32_t target);

// The shape of F's loop for this many states within one target's table.
template <class F>
SampleLoop<F> loopOfShape(const FormLoops<F>& loops, std::int32_t states) {
    if (states <= 0) return nullptr;
    if (states <= 8) return loops.small[states];
    // In 64 bits: the policy runs before the checks, on any count.
    const std::int64_t groups = (std::int64_t{states} + loops.lanes - 1) / loops.lanes;
    if (groups <= 8 && loops.wide[groups] != nullptr) return loops.wide[groups];
    return loops.blocked;
}

// The loop that a call of form F with this many states runs: the policy,
// evaluated once per call. The fast module chooses the target and the shape
// (target_loops.cpp); the reference module always gives the reference
// recursion. Null for states <= 0, which no loop serves.
template <class F>
SampleLoop<F> chooseSampleLoop(std::int32_t states);

#endif
