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
    std::set<HostArray*> arrays;           // created during the request
    std::map<void*, Storage> blocks;       // kaCalloc blocks not yet released
    std::vector<Placement> placements;     // taken from the thread when it began
    std::size_t creations = 0;             // arrays created so far
};

// Null outside a request.
RequestContext* currentRequest();

// This thread's placements for its next request (vhPlaceResults).
std::vector<Placement>& pendingPlacements();

// The placement that the next array created in the current request is
// offered (counting it as created), or null: outside a request, and past the
// request's placements.
const Placement* offerPlacement();

// Ends the current request with an error report; does not return.
[[noreturn]] MINIHOST_API void abortRequest(const char* identifier, const char* message);

}  // namespace minihost

#endif
