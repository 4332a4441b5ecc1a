// The project's own host: how a request is run, abandoned and reclaimed, and
// how many arrays and blocks are alive.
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

struct MINIHOST_API Outcome {
    bool failed = false;
    std::string identifier;
    std::string message;
    std::vector<kaArray*> results;  // one per slot, owned by the caller; none when failed
    std::size_t arraysReclaimed = 0;
    std::size_t blocksReclaimed = 0;
};

// Runs body as one request with slotCount result slots. body sees the slot
// list; whatever stands in it when body returns is the request's result.
// The host copies none of the slot list per host operation, so a long list
// that the module leaves alone costs nothing but its address space.
MINIHOST_API Outcome runRequest(std::size_t slotCount, const std::function<void(kaArray** slots)>& body);

// Number of host arrays and blocks alive in the process (caller-owned ones
// included): a test compares it before and after to prove nothing leaked.
MINIHOST_API std::size_t liveArrays();
MINIHOST_API std::size_t liveBlocks();

}  // namespace minihost

#endif
