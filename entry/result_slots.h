#ifndef ENTRY_RESULT_SLOTS_H
#define ENTRY_RESULT_SLOTS_H

#include <cstdint>

#include "../host/ka.h"

// The host gives max(outputCount, 1) result slots. A result whose slot does
// not exist is not stored; the host reclaims it with the request.
inline void storeResult(kaArray* outputs[], std::int32_t outputCount, std::int32_t slot,
                        kaArray* result) {
    const std::int32_t slots = outputCount > 1 ? outputCount : 1;
    if (slot < slots) outputs[slot] = result;
}

#endif
