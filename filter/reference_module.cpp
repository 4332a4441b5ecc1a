// The reference module's policy: every form runs its plain recursion, and
// every channel is filtered alone.
#include "filter/reference.h"
#include "filter/sample_loops.h"

// Answers the policy questions of sample_loops.h without weighing target or shape. A positive
// state count gives the form's referenceSamples, otherwise null; both group choosers ignore the
// count and return a null loop with 0 lanes.
template <class F>
SampleLoop<F> chooseSampleLoop(std::int32_t states) {
    return states > 0 ? &referenceSamples<F> : nullptr;
}

// The template body is not in the header, so other source files can link only to the forms
// instantiated here.
template SampleLoop<RealForm> chooseSampleLoop<RealForm>(std::int32_t);
template SampleLoop<ComplexStateForm> chooseSampleLoop<ComplexStateForm>(std::int32_t);
template SampleLoop<ComplexInputForm> chooseSampleLoop<ComplexInputForm>(std::int32_t);
template SampleLoop<ComplexSystemForm> chooseSampleLoop<ComplexSystemForm>(std::int32_t);
template SampleLoop<AllComplexForm> chooseSampleLoop<AllComplexForm>(std::int32_t);

ColumnGroupLoops chooseColumnGroups(std::int32_t) { return ColumnGroupLoops{nullptr, 0}; }

template <class F>
FormGroupLoops<F> chooseComplexGroups(std::int32_t) {
    return FormGroupLoops<F>{nullptr, 0};
}

// RealForm has no entry because chooseColumnGroups answers for it.
template FormGroupLoops<ComplexStateForm> chooseComplexGroups<ComplexStateForm>(std::int32_t);
template FormGroupLoops<ComplexInputForm> chooseComplexGroups<ComplexInputForm>(std::int32_t);
template FormGroupLoops<ComplexSystemForm> chooseComplexGroups<ComplexSystemForm>(std::int32_t);
template FormGroupLoops<AllComplexForm> chooseComplexGroups<AllComplexForm>(std::int32_t);
