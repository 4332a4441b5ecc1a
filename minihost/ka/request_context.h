// The request that is running on this thread, if any, and its bookkeeping.
#ifndef MINIHOST_REQUEST_CONTEXT_H
#define MINIHOST_REQUEST_CONTEXT_H

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "minihost/request.h"
#include "host_array.h"

namespace minihost {

struct RequestContext {
    kaArray** slots = nullptr;
    std::size_t slotCount = 0;
    bool snapshotSlots = true;
    std::set<HostArray*> arrays;           // created during the request
    std::map<void*, Storage> blocks;       // kaCalloc blocks not yet released
    std::vector<Event> events;
    long allocations = 0;

    void record(Event::Kind kind, const void* subject, std::size_t count, std::size_t size);
};

// Null outside a request.
RequestContext* currentRequest();

// Ends the current request with an error report; does not return.
[[noreturn]] MINIHOST_API void abortRequest(const char* identifier, const char* message);

// Counts one host allocation and ends the request if the host settings say
// that this one cannot be met.
void countAllocation();

}  // namespace minihost

#endif
