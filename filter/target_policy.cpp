// The policy of the fast module: which target's loops a call runs. It
// gathers the tables of the targets that the build compiled (target_tables.h)
// and reads the processor's features.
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
#define PILQUAY_TARGET_NAME_OF(name, lanes, target, test) #name,
const SampleLoops* const kTargetLoops[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_LOOPS)};
const char* const kTargetNames[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_NAME_OF)};
static_assert(PILQUAY_TARGET_BUILT_portable == 1, "the baseline is always built");
constexpr std::int32_t kTargets = PILQUAY_TARGET_COUNT;

// The processor's features, read once per process from the compiler
// runtime's cpuid reading (which also checks that the operating system
// saves the wide registers), for the targets that this build has. They are
// the processor's, not a setting, and change no result.
struct Availability {
    bool runs[kTargets];
};
Availability readAvailability() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
#endif
    Availability a{};
    std::int32_t i = 0;
#define PILQUAY_TARGET_TEST(name, lanes, target, test) \
    a.runs[i] = kTargetLoops[i] != nullptr && (test), ++i;
    PILQUAY_TARGET_LIST(PILQUAY_TARGET_TEST)
#undef PILQUAY_TARGET_TEST
    return a;
}
const Availability& availability() {
    static const Availability a = readAvailability();
    return a;
}

// The last target in the list that this processor runs, of those with at
// most maxLanes doubles per register (the baseline always qualifies).
std::int32_t preferredTarget(std::int32_t maxLanes) {
    for (std::int32_t t = kTargets - 1; t > 0; --t) {
        if (availability().runs[t] && kTargetLoops[t]->real.lanes <= maxLanes) return t;
    }
    return 0;
}

}  // namespace

std::int32_t targetCount() { return kTargets; }
const char* targetName(std::int32_t target) { return kTargetNames[target]; }
bool targetBuilt(std::int32_t target) { return kTargetLoops[target] != nullptr; }
bool targetAvailable(std::int32_t target) { return availability().runs[target]; }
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

// Channels side by side take the widest target: with one channel per lane
// and several groups in flight there is no shuffle on the way from the
// states to the next states, and wider registers only do more columns per
// instruction.
ColumnGroupLoops chooseColumnGroups(std::int32_t states) {
    ColumnGroupLoops groups = kTargetLoops[preferredTarget(8)]->realGroups;
    if (states <= 0 || states > kMaxGroupedStates) groups.loop = nullptr;
    return groups;
}

// Complex channels side by side take the widest target too, for the same
// reason.
template <class F>
FormGroupLoops<F> chooseComplexGroups(std::int32_t states) {
    FormGroupLoops<F> groups = groupLoops(kTargetLoops[preferredTarget(8)]->complexGroups, F{});
    if (states <= 0 || states > kMaxGroupedStates) groups.loop = nullptr;
    return groups;
}

template FormGroupLoops<ComplexStateForm> chooseComplexGroups<ComplexStateForm>(std::int32_t);
template FormGroupLoops<ComplexInputForm> chooseComplexGroups<ComplexInputForm>(std::int32_t);
template FormGroupLoops<ComplexSystemForm> chooseComplexGroups<ComplexSystemForm>(std::int32_t);
template FormGroupLoops<AllComplexForm> chooseComplexGroups<AllComplexForm>(std::int32_t);
