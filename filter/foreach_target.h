// Builds one loop source for one target of targets.h: the translation unit
// that the build compiles for that target (cmake/targets.cmake) defines
//   PILQUAY_TARGET_SLOT        the target's line in targets.h, from 0
//   PILQUAY_TARGET_SLOT_NAME   its name as a string (checked against the line)
// The source defines PILQUAY_LOOP_SOURCE as its own include name and
// includes this file; the source is then included once more, inside
//   namespace pilquay_target_<name> { namespace { ... } }
// with that target's instructions enabled for every function it defines, and
// with these set:
//   PILQUAY_TARGET_PASS    defined (the source tests it to tell the pass
//                          from its own first inclusion; the headers in
//                          filter/per_target/ refuse to build without it)
//   PILQUAY_TARGET_NAME    the target's name, a token
//   PILQUAY_TARGET_LANES   doubles per widest register
//   PILQUAY_TARGET_INDEX   the target's line in targets.h, from 0
// After the pass, PILQUAY_TARGET_NAMESPACE stays defined: the source names
// its table there (target_tables.h). A slot past the end of the list (a
// target that this processor family lacks) builds nothing.
// Contraction stays off for the whole build, so no target brings a fused
// multiply-add into the loops.
#ifndef FILTER_FOREACH_TARGET_H
#define FILTER_FOREACH_TARGET_H

#include "filter/targets.h"

#ifndef PILQUAY_TARGET_SLOT
#error "a loop source is built once per target: the build defines PILQUAY_TARGET_SLOT"
#endif
#if PILQUAY_TARGET_COUNT > 8
#error "foreach_target.h builds at most eight targets"
#endif

#define PILQUAY_TARGET_CAT_(a, b) a##b
#define PILQUAY_TARGET_CAT(a, b) PILQUAY_TARGET_CAT_(a, b)
#define PILQUAY_TARGET_STR_(a) #a
#define PILQUAY_TARGET_STR(a) PILQUAY_TARGET_STR_(a)
#define PILQUAY_TARGET_PRAGMA_(text) _Pragma(#text)
#define PILQUAY_TARGET_TUPLE(name, lanes, target, test) (name, lanes, target),
#define PILQUAY_TARGET_PICK_(i, ...) PILQUAY_TARGET_CAT(PILQUAY_TARGET_PICK_, i)(__VA_ARGS__)
#define PILQUAY_TARGET_PICK(i, ...) PILQUAY_TARGET_PICK_(i, __VA_ARGS__)
#define PILQUAY_TARGET_PICK_0(a, ...) a
#define PILQUAY_TARGET_PICK_1(a, b, ...) b
#define PILQUAY_TARGET_PICK_2(a, b, c, ...) c
#define PILQUAY_TARGET_PICK_3(a, b, c, d, ...) d
#define PILQUAY_TARGET_PICK_4(a, b, c, d, e, ...) e
#define PILQUAY_TARGET_PICK_5(a, b, c, d, e, f, ...) f
#define PILQUAY_TARGET_PICK_6(a, b, c, d, e, f, g, ...) g
#define PILQUAY_TARGET_PICK_7(a, b, c, d, e, f, g, h, ...) h
// Line i of targets.h as (name, lanes, target); padded past the last line.
#define PILQUAY_TARGET_ENTRY(i) \
    PILQUAY_TARGET_PICK(i, PILQUAY_TARGET_LIST(PILQUAY_TARGET_TUPLE)(none, 0, ""), (none, 0, ""), \
                        (none, 0, ""), (none, 0, ""), (none, 0, ""), (none, 0, ""),              \
                        (none, 0, ""), (none, 0, ""))
#define PILQUAY_TARGET_FIELD_NAME(name, lanes, target) name
#define PILQUAY_TARGET_FIELD_LANES(name, lanes, target) lanes
#define PILQUAY_TARGET_FIELD_STRING(name, lanes, target) target
#define PILQUAY_TARGET_APPLY(field, entry) field entry

#if PILQUAY_TARGET_SLOT < PILQUAY_TARGET_COUNT

#define PILQUAY_TARGET_PASS
#define PILQUAY_TARGET_INDEX PILQUAY_TARGET_SLOT
#define PILQUAY_TARGET_NAME \
    PILQUAY_TARGET_APPLY(PILQUAY_TARGET_FIELD_NAME, PILQUAY_TARGET_ENTRY(PILQUAY_TARGET_SLOT))
#define PILQUAY_TARGET_LANES \
    PILQUAY_TARGET_APPLY(PILQUAY_TARGET_FIELD_LANES, PILQUAY_TARGET_ENTRY(PILQUAY_TARGET_SLOT))
#define PILQUAY_TARGET_STRING \
    PILQUAY_TARGET_APPLY(PILQUAY_TARGET_FIELD_STRING, PILQUAY_TARGET_ENTRY(PILQUAY_TARGET_SLOT))
#define PILQUAY_TARGET_NAMESPACE PILQUAY_TARGET_CAT(pilquay_target_, PILQUAY_TARGET_NAME)

// The build's slot and the line it names must agree.
constexpr bool pilquayTargetNamed(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || pilquayTargetNamed(a + 1, b + 1));
}
static_assert(pilquayTargetNamed(PILQUAY_TARGET_STR(PILQUAY_TARGET_NAME), PILQUAY_TARGET_SLOT_NAME),
              "PILQUAY_TARGET_SLOT names another line of targets.h");

#if PILQUAY_TARGET_SLOT > 0
#if defined(__clang__)
#define PILQUAY_TARGET_BEGIN_(t) PILQUAY_TARGET_PRAGMA_( \
    clang attribute push(__attribute__((target(t))), apply_to = function))
PILQUAY_TARGET_BEGIN_(PILQUAY_TARGET_STRING)
#else
#pragma GCC push_options
#define PILQUAY_TARGET_BEGIN_(t) PILQUAY_TARGET_PRAGMA_(GCC target(t))
PILQUAY_TARGET_BEGIN_(PILQUAY_TARGET_STRING)
#endif
#undef PILQUAY_TARGET_BEGIN_
#endif

namespace PILQUAY_TARGET_NAMESPACE {
namespace {
#include PILQUAY_LOOP_SOURCE
}  // namespace
}  // namespace PILQUAY_TARGET_NAMESPACE

#if PILQUAY_TARGET_SLOT > 0
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#undef PILQUAY_TARGET_PASS

#endif
#endif
