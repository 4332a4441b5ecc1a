// Requests run under the tests' watch: the host operations each one made,
// with the result slots as they stood, and an allocation made to fail on
// purpose. The host library holds none of this; the tests' executables
// define the host operations the module calls (kaCalloc, kaFree,
// kaCreateNumericArray, kaCreateDoubleMatrix, kaDuplicateArray and the
// error service's abortRequest), record them and hand them on to the host's.
#ifndef TESTS_SUPPORT_RECORDED_REQUESTS_H
#define TESTS_SUPPORT_RECORDED_REQUESTS_H

#include <cstddef>
#include <functional>
#include <vector>

#include "host/ka.h"
#include "minihost/request.h"

namespace minihost {

// One host operation seen during a request, with the result slots as they
// stood when it happened (when the request takes snapshots).
struct Event {
    enum Kind { Calloc, Free, CreateArray, DuplicateArray, ErrorReport };
    Kind kind;
    const void* subject;  // the block or array
    std::size_t count;    // kaCalloc element count, or array element count
    std::size_t size;     // kaCalloc element size, or 0
    std::vector<const kaArray*> slots;  // empty without snapshots
};

struct RecordedOutcome : Outcome {
    std::vector<Event> events;
};

// Settings for the next recorded requests of this thread.
struct Settings {
    // When > 0, the n-th host allocation of a request (kaCalloc or an array
    // creation, counted from 1) cannot be met.
    long failAllocationAt = 0;
};
Settings& settings();

// Full: every event records the slots as they stood (slotCount copies per
// host operation), and a failed request returns one null result per slot.
// Lean: no snapshots, and a failed request returns no result list, as the
// host's own runRequest.
enum class Bookkeeping { Full, Lean };

// runRequest with its host operations recorded.
RecordedOutcome recordRequest(std::size_t slotCount, const std::function<void(kaArray** slots)>& body,
                              Bookkeeping bookkeeping = Bookkeeping::Full);

}  // namespace minihost

#endif
