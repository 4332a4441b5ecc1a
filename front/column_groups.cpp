// The module's group width, read from the policy that the module's own
// real path asks (chooseColumnGroups), so the front splits at the same
// group boundaries the module fills.
#include "pilquay_front.h"

#include "filter/sample_loops.h"

extern "C" int32_t pilquayColumnGroupWidth(int32_t states, int complex) {
    // Only the real path has column groups.
    if (complex) return 1;
    const ColumnGroupLoops groups = chooseColumnGroups(states);
    return groups.loop != nullptr && groups.lanes > 1 ? groups.lanes : 1;
}
