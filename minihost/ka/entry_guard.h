// Nothing thrown crosses the host's C interface (minihost/vokhost.h, and
// host/ka.h, host/vok.h outside a request). Every extern "C" function of
// libka and libvok either runs its body inside minihost::guard, which
// returns what the body returns or, when it throws, what onFailure makes
// of the failure (the function's documented failure: null, an error code,
// a failed call result); or inside minihost::guardOperation, for the host
// operations a module calls, whose failure inside a request ends the
// request: the one exception of the host's own (RequestAbort), which
// unwinds through the module's frames to runRequest and stops there.
// A function that only reads fields and can throw nothing is listed as
// such in tests/host/check_entry_guards.cmake, which refuses any other
// extern "C" definition whose first statement names no guard.
//
// A new entry is written as
//
//   int vhNew(...) {
//       return minihost::guard([&] { ...; return 0; }, minihost::failWith(1));
//   }
#ifndef MINIHOST_KA_ENTRY_GUARD_H
#define MINIHOST_KA_ENTRY_GUARD_H

#include <new>
#include <stdexcept>

#include "minihost/request.h"
#include "minihost/vokhost.h"

namespace minihost {

// What a guarded body threw: static texts, so that building it allocates
// nothing.
struct Failure {
    const char* identifier;
    const char* message;
};

constexpr const char* kHostFault = "vokhost:hostFault";

// The exception being handled, as a failure: to be called in a catch block
// only. A want of memory (std::bad_alloc, std::length_error) is
// VH_OUT_OF_MEMORY; anything else a fault of the host's.
inline Failure currentFailure() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {VH_OUT_OF_MEMORY, "Out of memory: the host could not allocate."};
    } catch (const std::length_error&) {
        return {VH_OUT_OF_MEMORY, "Out of memory: the host could not allocate."};
    } catch (...) {
        return {kHostFault, "The host failed with an exception of its own."};
    }
}

// body(), or onFailure(failure) when body throws; onFailure must not throw.
template <class Body, class OnFailure>
auto guard(Body&& body, OnFailure&& onFailure) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return onFailure(currentFailure());
    }
}

// An onFailure that returns value whatever the failure.
template <class T>
auto failWith(T value) noexcept {
    return [value](const Failure&) noexcept { return value; };
}

// Ends the current request with one of the host's own reports, whose texts
// are static: copies nothing. Does not return.
[[noreturn]] MINIHOST_API void abortRequestStatic(const char* identifier, const char* message);
// Whether this thread runs a request.
MINIHOST_API bool inRequest() noexcept;

// A host operation that a module calls: body(), whose error reports end
// the current request (RequestAbort) and pass through; any other throw
// inside a request ends it with the failure's report. Outside a request
// (a host's own use, with no request to end) what outside(failure)
// returns, every throw included.
template <class Body, class Outside>
auto guardOperation(Body&& body, Outside&& outside) -> decltype(body()) {
    try {
        return body();
    } catch (const RequestAbort&) {
        if (inRequest()) throw;
        return outside(Failure{kHostFault, "An error was reported outside a request."});
    } catch (...) {
        const Failure failure = currentFailure();
        if (inRequest()) abortRequestStatic(failure.identifier, failure.message);
        return outside(failure);
    }
}

}  // namespace minihost

#endif
