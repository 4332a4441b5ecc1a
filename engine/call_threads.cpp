#include "call_threads.h"

#include <algorithm>

#include "worker_pool.h"

namespace engine {

std::int32_t coresFor(std::int32_t requested, std::int64_t samples) {
    return requested == 1 || samples < kSplitMinSamples ? 1 : processCores();
}

ThreadShare threadsFor(std::int32_t requested, std::int32_t cores, std::int64_t units,
                       std::int64_t samples) {
    units = std::max<std::int64_t>(1, units);
    std::int64_t threads = std::max(1, requested > 0 ? std::min(requested, cores) : cores);
    threads = std::min({threads, units, std::max<std::int64_t>(1, samples / kThreadMinSamples)});
    if (samples < (kSplitMinSamples << std::max<std::int64_t>(0, 4 - threads))) threads = 1;
    // The fewest threads that finish as soon: with U units on T threads
    // some thread does ceil(U / T) anyway.
    const std::int64_t share = (units + threads - 1) / threads;
    return {(units + share - 1) / share, share};
}

}  // namespace engine
