#ifndef FRONT_SECTION_PIPELINE_TABLES_H
#define FRONT_SECTION_PIPELINE_TABLES_H

// Every target's section pipeline (filter/targets.h), one per target that
// the build compiles: pilquay_target_<name>::kSectionPipeline, defined by
// that target's translation unit of section_pipeline_loops.cpp.
#include <cstdint>

#include "filter/targets.h"

// Runs up to kPipelineSections two-state sections one after another on
// every channel (section_pipeline.h gives the layout of the arguments).
constexpr std::int32_t kPipelineSections = 32;
typedef void (*SectionPipeline)(const double* sections, std::int32_t count, std::int64_t channels,
                                const double* x, std::int64_t xStride, std::int64_t samples,
                                double* y, std::int64_t yStride, double* states,
                                std::int64_t statesStride);

#define PILQUAY_TARGET_DECLARE_PIPELINE(name, lanes, target, test) \
    namespace pilquay_target_##name {                              \
    extern const SectionPipeline kSectionPipeline;                 \
    }
PILQUAY_TARGET_LIST(PILQUAY_TARGET_DECLARE_PIPELINE)
#undef PILQUAY_TARGET_DECLARE_PIPELINE

#endif
