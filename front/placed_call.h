#ifndef FRONT_PLACED_CALL_H
#define FRONT_PLACED_CALL_H

// One module call of the front's column calls, with its two results placed
// in the caller's buffers (placements null: the host's own blocks). The
// placements serve this call only, whatever it returns: 0 when the call
// succeeded, 1 when the module reported an error (in *out), 2 when the host
// refused the placements.
#include <vector>

#include "minihost/vokhost.h"

inline int callPlaced(const vhModule* module, const std::vector<const kaArray*>& operands,
                      const vhPlacement* placements, vhCallResult** out) {
    if (placements != nullptr && vhPlaceResults(2, placements) != 0) return 2;
    const int failed = vhCallInto(module, 2, static_cast<int32_t>(operands.size()),
                                  operands.data(), out);
    vhPlacementClear();
    return failed ? 1 : 0;
}

#endif
