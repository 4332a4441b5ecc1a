// The section pipeline's entry: the widest target that this processor runs
// and the build compiled (the module's own choice of targets), in passes of
// up to 32 sections, each pass over the output of the one before.
#include "section_pipeline.h"

#include <cstring>

#include "filter/sample_loops.h"
#include "front/section_pipeline_tables.h"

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

}  // namespace

extern "C" int pilquayRunSections(const double* sections, int32_t count, int64_t channels,
                                  const double* x, int64_t xStride, int64_t samples, double* y,
                                  int64_t yStride, double* states) {
    if (count < 0 || channels < 0 || samples < 0) return 2;
    if (count == 0) {
        for (int64_t c = 0; c < channels && samples > 0; ++c) {
            if (y + c * yStride != x + c * xStride) {
                std::memmove(y + c * yStride, x + c * xStride,
                             static_cast<size_t>(samples) * sizeof *y);
            }
        }
        return 0;
    }
    static const SectionPipeline run = pipeline();
    // Passes of up to 32 sections, each over the output of the one before,
    // each with its sections' states on every channel.
    for (int32_t first = 0; first < count; first += kPipelineSections) {
        const int32_t n = count - first < kPipelineSections ? count - first : kPipelineSections;
        run(sections + 9 * static_cast<int64_t>(first), n, channels, first == 0 ? x : y,
            first == 0 ? xStride : yStride, samples, y, yStride, states + 2 * first,
            2 * static_cast<int64_t>(count));
    }
    return 0;
}
