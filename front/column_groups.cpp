// The module's group width, from the choice of target that the module's own
// policy makes (columnGroupTarget), so the front splits at the same group
// boundaries the module fills; every complex form shares the real form's
// target and lanes, so the width does not depend on complexity.
#include "pilquay_front.h"

#include "entry_guard.h"

#include "filter/target_choice.h"

extern "C" int32_t pilquayColumnGroupWidth(int32_t states, int /*complex*/) {
    return front::guard(
        [&] {
            const std::int32_t target = columnGroupTarget(states);
            const std::int32_t lanes = target < 0 ? 1 : targetLanes(target);
            return lanes > 1 ? lanes : 1;
        },
        [](const front::Failure&) { return 1; });
}
