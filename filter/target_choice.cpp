// The targets' names, lanes and availability from the list (targets.h) and
// the processor's features; the build tells which targets it compiled
// (PILQUAY_TARGET_BUILT_<name>).
#include "filter/target_choice.h"

#include "filter/targets.h"

namespace {

#define PILQUAY_TARGET_NAME_OF(name, lanes, target, test) #name,
#define PILQUAY_TARGET_LANES_OF(name, lanes, target, test) lanes,
#define PILQUAY_TARGET_BUILT_OF(name, lanes, target, test) \
    PILQUAY_IF_TARGET_BUILT(name, true, false),
const char* const kTargetNames[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_NAME_OF)};
const std::int32_t kTargetLanes[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_LANES_OF)};
const bool kTargetBuilt[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_BUILT_OF)};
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
#define PILQUAY_TARGET_TEST(name, lanes, target, test) a.runs[i] = kTargetBuilt[i] && (test), ++i;
    PILQUAY_TARGET_LIST(PILQUAY_TARGET_TEST)
#undef PILQUAY_TARGET_TEST
    return a;
}
const Availability& availability() {
    static const Availability a = readAvailability();
    return a;
}

}  // namespace

std::int32_t targetCount() { return kTargets; }
const char* targetName(std::int32_t target) { return kTargetNames[target]; }
bool targetBuilt(std::int32_t target) { return kTargetBuilt[target]; }
bool targetAvailable(std::int32_t target) { return availability().runs[target]; }
std::int32_t targetLanes(std::int32_t target) { return kTargetLanes[target]; }

std::int32_t preferredTarget(std::int32_t maxLanes) {
    for (std::int32_t t = kTargets - 1; t > 0; --t) {
        if (availability().runs[t] && kTargetLanes[t] <= maxLanes) return t;
    }
    return 0;
}

std::int32_t columnGroupTarget(std::int32_t states) {
    if (states <= 0 || states > kMaxGroupedStates) return -1;
    return preferredTarget(8);
}
