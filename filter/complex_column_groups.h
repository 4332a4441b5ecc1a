#ifndef FILTER_COMPLEX_COLUMN_GROUPS_H
#define FILTER_COMPLEX_COLUMN_GROUPS_H

#include <cstdint>

#include "filter/column_driver.h"
#include "filter/forms.h"

// All columns of a call of complex form F on its interleaved blocks, each
// with exactly the bits that F's column kernel gives it alone, whole groups
// of channels side by side where the policy groups them (column_groups.h).
template <class F>
void filterComplexColumns(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                          const typename F::Coef* B, const typename F::Coef* C,
                          const typename F::Coef* D, const typename F::Sample* x,
                          const ColumnCounts& counts, std::int32_t columns);

// A run of a call's blocks: count consecutive elements from element offset
// (whole columns, or without states any elements).
struct ColumnRun {
    std::int64_t offset, count;
};

// What the caller does around each run: fill makes the run's x ready just
// before the run is filtered, drain takes the run's y just after, while
// both are still in the caches. Every element of x is filled, and every
// element of y drained, exactly once.
struct RunHooks {
    void (*fill)(void* context, const ColumnRun& run);
    void (*drain)(void* context, const ColumnRun& run);
    void* context;
};

// filterComplexColumns in runs: whole groups of columns side by side, as
// many as make a few thousand pairs (one group where its columns are
// longer), each through the column-group loop in place; without states the
// whole block y = D*x in runs of a few thousand consecutive elements. The
// shape checks come before the first fill. Null hooks do nothing.
template <class F>
void filterComplexColumnsInRuns(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                const typename F::Coef* B, const typename F::Coef* C,
                                const typename F::Coef* D, const typename F::Sample* x,
                                const ColumnCounts& counts, std::int32_t columns,
                                const RunHooks& hooks);

#endif
