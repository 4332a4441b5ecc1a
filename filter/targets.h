#ifndef FILTER_TARGETS_H
#define FILTER_TARGETS_H

// The targets that the fast sample loops are built for, one line each:
//   X(name, doubles per widest register, compiler target string, processor test)
// The first line is the baseline: built with the build's own flags (its
// target string is not used) and run on any processor. Every other line is
// built with its target string added and runs only where its processor test
// holds; the test is evaluated once per process. The order is the order of
// preference: the policy (target_loops.cpp) takes the last target that this
// processor runs, unless a form's rule there says otherwise.
//
// Adding a target is one line here (foreach_target.h takes up to eight).
// The loop source, target_loops.cpp, is then built once more, inside
// namespace pilquay_target_<name>, with PILQUAY_TARGET_LANES set to the
// line's register width.
//
// Adding a loop to every target's table (for instance a real loop that
// filters W columns at once, one column per lane, W = PILQUAY_TARGET_LANES):
// add a member to SampleLoops (sample_loops.h), fill it in the table that
// target_loops.cpp builds per target (kLoops), and choose it in the policy
// function there. Nothing else changes: every target gets the new entry.
//
// The 512-bit loops also use 256-bit instructions on registers 16 to 31,
// which need avx512vl; every processor with avx512f but one rare family has
// it, and that family runs the 256-bit loops.
#if defined(__x86_64__) && defined(__GNUC__)
#define PILQUAY_CPU_HAS(feature) __builtin_cpu_supports(feature)
#define PILQUAY_TARGETS(X)                                                               \
    X(portable, 2, "", true)                                                             \
    X(avx2, 4, "avx2", PILQUAY_CPU_HAS("avx2"))                                          \
    X(avx512, 8, "avx512f,avx512vl", PILQUAY_CPU_HAS("avx512f") && PILQUAY_CPU_HAS("avx512vl"))
#else
#define PILQUAY_TARGETS(X) X(portable, 2, "", true)
#endif

#define PILQUAY_TARGET_PLUS_ONE(name, lanes, target, test) +1
#define PILQUAY_TARGET_COUNT (0 PILQUAY_TARGETS(PILQUAY_TARGET_PLUS_ONE))

#endif
