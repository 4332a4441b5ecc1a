// The module's group width, read from the policy that the module's own
// paths ask (chooseColumnGroups, chooseComplexGroups), so the front splits
// at the same group boundaries the module fills.
#include "pilquay_front.h"

#include "filter/sample_loops.h"

extern "C" int32_t pilquayColumnGroupWidth(int32_t states, int complex) {
    std::int32_t lanes = 0;
    bool grouped = false;
    if (complex) {
        // The four complex forms take their groups from one target, so they
        // share one width.
        const FormGroupLoops<AllComplexForm> groups = chooseComplexGroups<AllComplexForm>(states);
        grouped = groups.loop != nullptr, lanes = groups.lanes;
    } else {
        const ColumnGroupLoops groups = chooseColumnGroups(states);
        grouped = groups.loop != nullptr, lanes = groups.lanes;
    }
    return grouped && lanes > 1 ? lanes : 1;
}
