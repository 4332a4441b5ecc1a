/*
 * Turns a caught exception into a status and a message, then writes both into the caller's
 * outcome. The header's guard calls currentFailure from its catch block, and guardOutcome hands
 * the result to setFailure. Text goes into fixed arrays, so an overlong message is cut short.
 */
#include "entry_guard.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace engine {

NoMemory::NoMemory(std::int64_t bytes, const char* format, ...) noexcept {
    // For 4096 bytes the prefix takes 15 characters, so the formatted purpose starts at text_ + 15
    // with 209 of the 224 left.
    const int n = std::snprintf(text_, sizeof text_, "%lld bytes for ", static_cast<long long>(bytes));
    std::va_list args;
    va_start(args, format);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof text_)
        std::vsnprintf(text_ + n, sizeof text_ - static_cast<std::size_t>(n), format, args);
    va_end(args);
}

Failure currentFailure() noexcept {
    Failure f{PILQUAY_NO_MEMORY, {}};
    // Messages without the front's name, as the host's are: the caller
    // says whose they are.
    try {
        // Rethrows the exception being handled to sort it by type; with none, std::terminate would
        // run. Derived types come before their bases, or NoMemory would land in the std::bad_alloc
        // handler.
        throw;
    } catch (const NoMemory& e) {
        std::snprintf(f.message, sizeof f.message, "the engine could not allocate %s", e.what());
    } catch (const std::bad_alloc& e) {
        std::snprintf(f.message, sizeof f.message, "the engine could not allocate a block (%s)", e.what());
    } catch (const std::length_error& e) {
        std::snprintf(f.message, sizeof f.message, "the engine could not allocate a block (%s)", e.what());
    } catch (const std::exception& e) {
        f.status = PILQUAY_FAILED;
        std::snprintf(f.message, sizeof f.message, "pilquay: the engine failed: %s", e.what());
    } catch (...) {
        f.status = PILQUAY_FAILED;
        std::snprintf(f.message, sizeof f.message, "pilquay: the engine failed: an unknown exception");
    }
    return f;
}

void setFailure(pilquayOutcome* out, const Failure& failure) noexcept {
    out->status = failure.status;
    // Any other failure overwrites an identifier already in the outcome with an empty one.
    const char* identifier = failure.status == PILQUAY_NO_MEMORY ? VH_OUT_OF_MEMORY : "";
    std::snprintf(out->identifier, sizeof out->identifier, "%s", identifier);
    std::snprintf(out->message, sizeof out->message, "%s", failure.message);
}

}  // namespace engine
