#ifndef FILTER_TARGET_CHOICE_H
#define FILTER_TARGET_CHOICE_H

// Which of the targets of the list (targets.h) this build compiled and this
// processor runs, and which the policy prefers: read from the list and the
// processor alone, so that a front can ask how the module groups channels
// without linking a loop.
#include <cstdint>

// The most states whose channels go side by side in column groups.
constexpr std::int32_t kMaxGroupedStates = 64;

// The targets of the list, whether this build compiled them
// (PILQUAY_TARGETS), and whether this build has them and this processor runs
// them (asked once per process).
std::int32_t targetCount();
const char* targetName(std::int32_t target);
bool targetBuilt(std::int32_t target);
bool targetAvailable(std::int32_t target);
// Doubles per widest register of a target (its loops' lanes).
std::int32_t targetLanes(std::int32_t target);

// The last target in the list that this processor runs, of those with at
// most maxLanes doubles per register (the baseline always qualifies).
std::int32_t preferredTarget(std::int32_t maxLanes);

// Channels side by side take the widest target: with one channel per lane
// and several groups in flight there is no shuffle on the way from the
// states to the next states, and wider registers only do more columns per
// instruction. The target the column groups of a call with this many
// states run on, real or complex, or -1 where channels go one by one.
std::int32_t columnGroupTarget(std::int32_t states);

#endif
