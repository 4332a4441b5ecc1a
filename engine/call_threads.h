#ifndef ENGINE_CALL_THREADS_H
#define ENGINE_CALL_THREADS_H

// How many threads one call takes, for every call the engine plans: the
// engine's calls of the module and the section pipeline's alike.
#include <cstdint>

namespace engine {

// Below this many samples in all (rows x channels) a call stays on the
// calling thread: measured at n = 1 with 64 channels, 2^18 samples break
// even against waking the pool; with two or three threads, which save at
// most a half or two thirds of the call, the cutoff is four and two times
// that. Each thread gets at least kThreadMinSamples.
constexpr std::int64_t kSplitMinSamples = std::int64_t(1) << 18;
constexpr std::int64_t kThreadMinSamples = std::int64_t(1) << 16;

// The cores a call of `samples` samples in all may use, `requested` the
// most threads it may take (0 or less: as many as the CPUs): 1 where it
// stays on the calling thread anyway, so that the CPUs (a system call) are
// read only for calls that may split.
std::int32_t coresFor(std::int32_t requested, std::int64_t samples);

// The threads for a call of `units` pieces that run independently (whole
// pieces to a thread), `samples` samples in all, on up to `requested`
// threads of `cores`; and `share`, the most pieces any one thread takes.
struct ThreadShare {
    std::int64_t threads, share;
};
ThreadShare threadsFor(std::int32_t requested, std::int32_t cores, std::int64_t units,
                       std::int64_t samples);

}  // namespace engine

#endif
