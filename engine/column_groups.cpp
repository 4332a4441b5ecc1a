// The module's group width, from the choice of target that the module's own
// policy makes (columnGroupTarget), so the engine splits at the same group
// boundaries the module fills; every complex form shares the real form's
// target and lanes, so the width does not depend on complexity.
#include "pilquay_engine.h"

#include "entry_guard.h"

#include "filter/target_choice.h"

extern "C" int32_t pilquayColumnGroupWidth(int32_t states, int /*complex*/) {
    return engine::guard(
        [&] {
            const std::int32_t target = columnGroupTarget(states);
            const std::int32_t lanes = target < 0 ? 1 : targetLanes(target);
            return lanes > 1 ? lanes : 1;
        },
        [](const engine::Failure&) { return 1; });
}
