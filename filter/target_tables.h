#ifndef FILTER_TARGET_TABLES_H
#define FILTER_TARGET_TABLES_H

// Every target's table of fast loops (targets.h), one per target that the
// build compiles: pilquay_target_<name>::kLoops, defined by that target's
// translation unit of target_loops.cpp and gathered by the policy
// (target_policy.cpp).
#include "filter/sample_loops.h"
#include "filter/targets.h"

#define PILQUAY_TARGET_DECLARE_TABLE(name, lanes, target, test) \
    namespace pilquay_target_##name {                           \
    extern const SampleLoops kLoops;                            \
    }
PILQUAY_TARGET_LIST(PILQUAY_TARGET_DECLARE_TABLE)
#undef PILQUAY_TARGET_DECLARE_TABLE

#endif
