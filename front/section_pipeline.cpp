// The section pipeline's entry: the widest target that this processor runs
// and the build compiled (the module's own choice of targets), in passes of
// up to 32 sections, each pass over the output of the one before; blocks
// of channels on the engine's threads.
//
// A channel's sections touch nothing of another channel's, and each
// channel runs the same operations whichever channels share its block or
// its registers, so every split gives the bits of one thread.
#include "section_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "filter/sample_loops.h"
#include "front/call_threads.h"
#include "front/entry_guard.h"
#include "front/section_pipeline_tables.h"
#include "front/worker_pool.h"

namespace {

#define PILQUAY_TARGET_PIPELINE(name, lanes, target, test) \
    PILQUAY_IF_TARGET_BUILT(name, pilquay_target_##name::kSectionPipeline, nullptr),
const SectionPipeline kPipelines[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_PIPELINE)};
#undef PILQUAY_TARGET_PIPELINE

SectionPipeline pipeline() {
    for (std::int32_t t = targetCount() - 1; t > 0; --t) {
        if (targetAvailable(t) && kPipelines[t] != nullptr) return kPipelines[t];
    }
    return kPipelines[0];
}

// Channels [c0, c0 + n): passes of up to 32 sections, each over the output
// of the one before, each with its sections' states on every channel.
void runBlock(const double* sections, int32_t count, int64_t c0, int64_t n, const double* x,
              int64_t xStride, int64_t samples, double* y, int64_t yStride, double* states) {
    static const SectionPipeline run = pipeline();
    x += c0 * xStride;
    y += c0 * yStride;
    states += c0 * 2 * static_cast<int64_t>(count);
    for (int32_t first = 0; first < count; first += kPipelineSections) {
        const int32_t k = std::min(count - first, kPipelineSections);
        run(sections + 9 * static_cast<int64_t>(first), k, n, first == 0 ? x : y,
            first == 0 ? xStride : yStride, samples, y, yStride, states + 2 * first,
            2 * static_cast<int64_t>(count));
    }
}

// Up to 8 sections a pass steps its channels two at a time, so blocks of
// whole pairs; from 9 on, one at a time.
int64_t unitOf(int32_t count) { return count <= 8 ? 2 : 1; }

// The engine's rule for its calls, on blocks of one unit.
int64_t threadsFor(int32_t count, int64_t channels, int64_t samples, int32_t threads) {
    const int64_t unit = unitOf(count);
    const int64_t all = channels > 0 && samples > INT64_MAX / channels ? INT64_MAX
                                                                        : channels * samples;
    return front::threadsFor(threads, front::coresFor(threads, all), (channels + unit - 1) / unit,
                             all)
        .threads;
}

}  // namespace

extern "C" int32_t pilquaySectionThreads(int32_t count, int64_t channels, int64_t samples,
                                         int32_t threads) {
    return front::guard(
        [&] {
            if (count <= 0 || channels < 0 || samples < 0) return 1;
            return static_cast<int32_t>(threadsFor(count, channels, samples, threads));
        },
        [](const front::Failure&) { return 1; });
}

namespace {

int runSections(const double* sections, int32_t count, int64_t channels, const double* x,
                int64_t xStride, int64_t samples, double* y, int64_t yStride, double* states,
                int32_t threads) {
    if (count < 0 || channels < 0 || samples < 0) return PILQUAY_MISFIT;
    if (count == 0) {
        for (int64_t c = 0; c < channels && samples > 0; ++c) {
            if (y + c * yStride != x + c * xStride) {
                std::memmove(y + c * yStride, x + c * xStride,
                             static_cast<size_t>(samples) * sizeof *y);
            }
        }
        return PILQUAY_DONE;
    }
    const int64_t unit = unitOf(count), units = (channels + unit - 1) / unit;
    // One unit a block, taken in turn: a thread slowed by other work on the
    // machine takes fewer.
    std::atomic<int64_t> next{0};
    auto work = [&] {
        for (int64_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
            const int64_t c0 = k * unit;
            runBlock(sections, count, c0, std::min(unit, channels - c0), x, xStride, samples, y,
                     yStride, states);
        }
    };
    front::runShared(static_cast<int32_t>(threadsFor(count, channels, samples, threads) - 1), work);
    return PILQUAY_DONE;
}

}  // namespace

extern "C" int pilquayRunSections(const double* sections, int32_t count, int64_t channels,
                                  const double* x, int64_t xStride, int64_t samples, double* y,
                                  int64_t yStride, double* states, int32_t threads) {
    return front::guard(
        [&] {
            return runSections(sections, count, channels, x, xStride, samples, y, yStride, states,
                               threads);
        },
        [](const front::Failure& f) { return static_cast<int>(f.status); });
}
