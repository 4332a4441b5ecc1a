// The policy of the fast module: which target's loops a call runs. It
// gathers the tables of the targets that the build compiled (target_tables.h);
// which targets this processor runs is target_choice.cpp's.
#include <cstdint>
#include <type_traits>

#include "filter/sample_loops.h"
#include "filter/target_tables.h"
#include "filter/targets.h"

namespace {

// Every target of the list, with its table where the build compiled it and
// a null table where not.
#define PILQUAY_TARGET_LOOPS(name, lanes, target, test) \
    PILQUAY_IF_TARGET_BUILT(name, &pilquay_target_##name::kLoops, nullptr),
const SampleLoops* const kTargetLoops[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_LOOPS)};

}  // namespace

const SampleLoops& targetLoops(std::int32_t target) { return *kTargetLoops[target]; }

// The policy. The complex forms take the widest target. The real form too
// for 7 to 64 states, where the register loops' rows, or all row sums of
// the wider loops, fit in 512-bit registers and the products halve; up to
// six states the loops use 256-bit registers at most, the same code on both
// targets (and 512-bit instructions lower the clock on many processors),
// and beyond 64 the rows are worked in blocks, which 256-bit registers do
// faster: those take at most 4 lanes. (Measured on a 512-bit x86-64.) Then
// the shape for the number of states.
template <class F>
SampleLoop<F> chooseSampleLoop(std::int32_t states) {
    std::int32_t maxLanes = 8;
    if (std::is_same<F, RealForm>::value && (states <= 6 || states > 64)) maxLanes = 4;
    return loopOfShape(formLoops(*kTargetLoops[preferredTarget(maxLanes)], F{}), states);
}

template SampleLoop<RealForm> chooseSampleLoop<RealForm>(std::int32_t);
template SampleLoop<ComplexStateForm> chooseSampleLoop<ComplexStateForm>(std::int32_t);
template SampleLoop<ComplexInputForm> chooseSampleLoop<ComplexInputForm>(std::int32_t);
template SampleLoop<ComplexSystemForm> chooseSampleLoop<ComplexSystemForm>(std::int32_t);
template SampleLoop<AllComplexForm> chooseSampleLoop<AllComplexForm>(std::int32_t);

// Channels side by side, real or complex: the target columnGroupTarget
// names (target_choice.h), which a front asks too.
ColumnGroupLoops chooseColumnGroups(std::int32_t states) {
    const std::int32_t target = columnGroupTarget(states);
    ColumnGroupLoops groups = kTargetLoops[target < 0 ? preferredTarget(8) : target]->realGroups;
    if (target < 0) groups.loop = nullptr;
    return groups;
}

template <class F>
FormGroupLoops<F> chooseComplexGroups(std::int32_t states) {
    const std::int32_t target = columnGroupTarget(states);
    FormGroupLoops<F> groups =
        groupLoops(kTargetLoops[target < 0 ? preferredTarget(8) : target]->complexGroups, F{});
    if (target < 0) groups.loop = nullptr;
    return groups;
}

template FormGroupLoops<ComplexStateForm> chooseComplexGroups<ComplexStateForm>(std::int32_t);
template FormGroupLoops<ComplexInputForm> chooseComplexGroups<ComplexInputForm>(std::int32_t);
template FormGroupLoops<ComplexSystemForm> chooseComplexGroups<ComplexSystemForm>(std::int32_t);
template FormGroupLoops<AllComplexForm> chooseComplexGroups<AllComplexForm>(std::int32_t);
