#ifndef BENCH_PAIR_LOOPS_H
#define BENCH_PAIR_LOOPS_H

// The throughput loop of the multiply-add floor, built once per target of
// filter/targets.h (bench/pair_loops.cpp): pairs per nanosecond with that
// target's widest register. Call only where the processor runs the target.
#include "filter/targets.h"

#define PILQUAY_BENCH_DECLARE_PAIRS(name, lanes, target, test) \
    namespace pilquay_target_##name {                          \
    double mulAddPairsPerNs();                                 \
    }
PILQUAY_TARGET_LIST(PILQUAY_BENCH_DECLARE_PAIRS)
#undef PILQUAY_BENCH_DECLARE_PAIRS

#endif
