#ifndef ENGINE_ENTRY_GUARD_H
#define ENGINE_ENTRY_GUARD_H

// Nothing thrown crosses the engine's C interface. Every extern "C"
// function of libpilquay_engine runs its body inside engine::guard (or
// guardOutcome), which returns what the body returns or, when the body
// throws, what its onFailure makes of the failure: an allocation that could
// not be met (std::bad_alloc, std::length_error, NoMemory) is
// PILQUAY_NO_MEMORY, anything else PILQUAY_FAILED, each with a message.
// runShared (worker_pool.h) carries a throw from the work of any thread to
// its caller once every thread is out of the work, so one guard at the
// entry covers every thread of the call. A new entry is written as
//
//   extern "C" int32_t pilquayNew(..., pilquayOutcome* out) {
//       return engine::guardOutcome(out, [&] { ...; return out->status; });
//   }
//
// (tests/engine/check_entry_guards.cmake refuses an entry without a guard).
#include <cstdint>
#include <new>

#include "pilquay_engine.h"

namespace engine {

// An allocation of the engine's own that could not be met, saying what it
// was for: thrown where the engine grows a block, so that the caller reads
// how many bytes of what it needed.
class NoMemory : public std::bad_alloc {
public:
    NoMemory(std::int64_t bytes, const char* format, ...) noexcept
        __attribute__((format(printf, 3, 4)));
    const char* what() const noexcept override { return text_; }

private:
    char text_[224];
};

// What a guarded body threw.
struct Failure {
    std::int32_t status;  // PILQUAY_NO_MEMORY or PILQUAY_FAILED
    char message[256];
};

// The exception being handled, as a Failure: to be called in a catch
// block only. Allocates nothing.
Failure currentFailure() noexcept;

// The failure as the outcome of a call: status, identifier (the host's
// out-of-memory identifier for PILQUAY_NO_MEMORY) and message.
void setFailure(pilquayOutcome* out, const Failure& failure) noexcept;

// body(), or onFailure(failure) when body throws; onFailure must not throw.
template <class Body, class OnFailure>
auto guard(Body&& body, OnFailure&& onFailure) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return onFailure(currentFailure());
    }
}

// An entry that reports into an outcome: body returns the status it set;
// a throw sets the failure's and returns it.
template <class Body>
std::int32_t guardOutcome(pilquayOutcome* out, Body&& body) noexcept {
    return guard(body, [out](const Failure& f) {
        setFailure(out, f);
        return out->status;
    });
}

}  // namespace engine

#endif
