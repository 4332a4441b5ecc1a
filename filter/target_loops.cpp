// Each target's table of fast loops, pilquay_target_<name>::kLoops
// (target_tables.h), built once per target (foreach_target.h) from the
// forms' parts, which their own translation units compile
// (target_loops_real.cpp, target_loops_<complex form>.cpp). The parts are
// constants of those units; this copy of them is made as the library loads,
// before any call can reach the policy (target_policy.cpp) that reads it.
#ifndef PILQUAY_TARGET_PASS

#include "filter/sample_loops.h"
#include "filter/target_tables.h"

// The table needs no code of the target: its pass is empty.
#define PILQUAY_LOOP_SOURCE "filter/target_loops.cpp"
#include "filter/foreach_target.h"

#ifdef PILQUAY_TARGET_NAMESPACE
namespace PILQUAY_TARGET_NAMESPACE {
const SampleLoops kLoops = {
    kRealLoops,
    kRealGroups,
    kComplexStateLoops,
    kComplexInputLoops,
    kComplexSystemLoops,
    kAllComplexLoops,
    ComplexGroupLoops{kComplexStateGroups, kComplexInputGroups, kComplexSystemGroups,
                      kAllComplexGroups}};
}
#endif

#endif
