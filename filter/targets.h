#ifndef FILTER_TARGETS_H
#define FILTER_TARGETS_H

// The targets that the fast sample loops are built for, one line each:
//   X(name, doubles per widest register, compiler target string, processor test)
// The first line is the baseline: built with the build's own flags (its
// target string is not used) and run on any processor. Every other line is
// built with its target string added and runs only where its processor test
// holds; the test is evaluated once per process. The order is the order of
// preference: the policy (target_policy.cpp) takes the last target that
// this processor runs, unless a form's rule there says otherwise.
//
// This list is the only one. The build (cmake/targets.cmake) reads the names
// and widths from the lines that start with X( (so each line keeps its name
// and width on that line) and compiles each loop source once per
// target that the cache variable PILQUAY_TARGETS selects (default: all), as
// a translation unit of its own (foreach_target.h); the baseline is always
// built. Adding a target is one line here (foreach_target.h takes up to
// eight).
//
// Adding a loop to every target's table (for instance a real loop that
// filters W columns at once, one column per lane, W = PILQUAY_TARGET_LANES):
// add a member to SampleLoops (sample_loops.h), define it in its form's loop
// source (target_loops.cpp or target_loops_<complex form>.cpp), add it to the table that
// target_loops.cpp builds per target (kLoops, target_tables.h), and choose
// it in the policy (target_policy.cpp). Nothing else changes: every target
// gets the new entry.
//
// The 512-bit loops also use 256-bit instructions on registers 16 to 31,
// which need avx512vl; every processor with avx512f but one rare family has
// it, and that family runs the 256-bit loops.
#if defined(__x86_64__) && defined(__GNUC__)
#define PILQUAY_CPU_HAS(feature) __builtin_cpu_supports(feature)
#define PILQUAY_TARGET_LIST(X)                                                           \
    X(portable, 2, "", true)                                                             \
    X(avx2, 4, "avx2", PILQUAY_CPU_HAS("avx2"))                                          \
    X(avx512, 8, "avx512f,avx512vl", PILQUAY_CPU_HAS("avx512f") && PILQUAY_CPU_HAS("avx512vl"))
#else
#define PILQUAY_TARGET_LIST(X) X(portable, 2, "", true)
#endif

// PILQUAY_IF_TARGET_BUILT(name, yes, no): yes where the build compiled the
// target, else no. For the sources that gather every target's code (the
// policy, the benchmark's floors), which the build gives
// PILQUAY_TARGET_BUILT_<name> (1 or 0) for every target.
#define PILQUAY_IF_TARGET_BUILT(name, yes, no) \
    PILQUAY_IF_TARGET_BUILT_CAT(PILQUAY_IF_TARGET_BUILT_, PILQUAY_TARGET_BUILT_##name)(yes, no)
#define PILQUAY_IF_TARGET_BUILT_CAT(a, b) PILQUAY_IF_TARGET_BUILT_CAT_(a, b)
#define PILQUAY_IF_TARGET_BUILT_CAT_(a, b) a##b
#define PILQUAY_IF_TARGET_BUILT_1(yes, no) yes
#define PILQUAY_IF_TARGET_BUILT_0(yes, no) no

#define PILQUAY_TARGET_PLUS_ONE(name, lanes, target, test) +1
#define PILQUAY_TARGET_COUNT (0 PILQUAY_TARGET_LIST(PILQUAY_TARGET_PLUS_ONE))

#endif
