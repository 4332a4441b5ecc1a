// The project's own host: how a request is run, abandoned and reclaimed, and
// what tests may ask about it afterwards.
//
// A request is one call of a module. Every array the host creates and every
// block kaCalloc hands out while it runs belongs to it. When it ends, finished
// or abandoned, the host keeps only the arrays that stand in the result slots
// of a finished request and reclaims everything else.
#ifndef MINIHOST_REQUEST_H
#define MINIHOST_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/ka.h"

#if defined(__GNUC__)
#define MINIHOST_API __attribute__((visibility("default")))
#else
#define MINIHOST_API
#endif

namespace minihost {

// Thrown by the host's error service and by allocation failures, caught where
// the request began: this is how an error report unwinds to the host's call.
struct MINIHOST_API RequestAbort {
    std::string identifier;
    std::string message;
};

// One host operation seen during a request, with the result slots as they
// stood when it happened (when the request takes snapshots).
struct MINIHOST_API Event {
    enum Kind { Calloc, Free, CreateArray, DuplicateArray, ErrorReport };
    Kind kind;
    const void* subject;  // the block or array
    std::size_t count;    // kaCalloc element count, or array element count
    std::size_t size;     // kaCalloc element size, or 0
    std::vector<const kaArray*> slots;  // empty without snapshots
};

struct MINIHOST_API Outcome {
    bool failed = false;
    std::string identifier;
    std::string message;
    std::vector<Event> events;
    std::vector<kaArray*> results;  // one per slot, owned by the caller (see Bookkeeping)
    std::size_t arraysReclaimed = 0;
    std::size_t blocksReclaimed = 0;
};

// Host settings for the next requests of this thread.
struct MINIHOST_API Settings {
    // When > 0, the n-th host allocation of a request (kaCalloc or an array
    // creation, counted from 1) cannot be met.
    long failAllocationAt = 0;
};
MINIHOST_API Settings& settings();

// Runs body as one request with slotCount result slots. body sees the slot
// list; whatever stands in it when body returns is the request's result.
//
// Bookkeeping::Full is for tests: every event records the slots as they
// stood (slotCount copies per host operation), and a failed request returns
// one null result per slot. Bookkeeping::Lean is for callers that want only
// the results: no snapshots, and a failed request returns no result list, so
// a long slot list that the module leaves alone costs nothing per operation.
enum class Bookkeeping { Full, Lean };
MINIHOST_API Outcome runRequest(std::size_t slotCount,
                                const std::function<void(kaArray** slots)>& body,
                                Bookkeeping bookkeeping = Bookkeeping::Full);

// Number of host arrays and blocks alive in the process (caller-owned ones
// included): a test compares it before and after to prove nothing leaked.
MINIHOST_API std::size_t liveArrays();
MINIHOST_API std::size_t liveBlocks();

}  // namespace minihost

#endif
