#ifndef FILTER_TARGET_TABLES_H
#define FILTER_TARGET_TABLES_H

// Every target's table of fast loops (targets.h), one per target that the
// build compiles: pilquay_target_<name>::kLoops, gathered by the policy
// (target_policy.cpp). Each target's loops are compiled in several
// translation units, one per form (target_loops.cpp, the real form's, and
// the four target_loops_<complex form>.cpp), so that no single compile
// holds them all; each defines its form's part of the table, and
// target_loops.cpp puts the parts together in kLoops.
#include "filter/sample_loops.h"
#include "filter/targets.h"

#define PILQUAY_TARGET_DECLARE_TABLE(name, lanes, target, test)  \
    namespace pilquay_target_##name {                            \
    extern const SampleLoops kLoops;                             \
    extern const FormLoops<RealForm> kRealLoops;                 \
    extern const ColumnGroupLoops kRealGroups;                   \
    extern const FormLoops<ComplexStateForm> kComplexStateLoops; \
    extern const FormGroupLoops<ComplexStateForm> kComplexStateGroups; \
    extern const FormLoops<ComplexInputForm> kComplexInputLoops; \
    extern const FormGroupLoops<ComplexInputForm> kComplexInputGroups; \
    extern const FormLoops<ComplexSystemForm> kComplexSystemLoops; \
    extern const FormGroupLoops<ComplexSystemForm> kComplexSystemGroups; \
    extern const FormLoops<AllComplexForm> kAllComplexLoops;     \
    extern const FormGroupLoops<AllComplexForm> kAllComplexGroups; \
    }
PILQUAY_TARGET_LIST(PILQUAY_TARGET_DECLARE_TABLE)
#undef PILQUAY_TARGET_DECLARE_TABLE

#endif
