#ifndef FILTER_COLUMN_GROUPS_H
#define FILTER_COLUMN_GROUPS_H

// All columns of a call through form F: column k of y, z and x starts at
// element k*samples, k*states and k*samples. Every column gets exactly the
// bits that F's column kernel gives it alone. Where the policy groups
// channels (groups: a column-group loop and its columns per group, lanes 0
// where channels never go side by side), whole groups go through the
// column-group loop side by side and the rest column by column; the shape
// checks then run once, before anything is allocated or written (all
// columns have the same counts, so the first column's checks decide for
// all), and the A*z and B*x temporaries are taken once, after them, before
// any sample is filtered. Without states the whole block is
// y = F::zeroStateOutput(D, x) in one pass. Otherwise, and in the reference
// module, column by column through the column frame. With no samples only
// the first column runs: nothing can change, and every error stays what it
// is.
#include <cstdint>
#include <memory>

#include "filter/column_driver.h"
#include "filter/sample_loops.h"

template <class F, class Groups>
void filterColumnGroups(typename F::State* y, typename F::State* z, const typename F::Coef* A,
                        const typename F::Coef* B, const typename F::Coef* C,
                        const typename F::Coef* D, const typename F::Sample* x,
                        const ColumnCounts& counts, std::int32_t columns, const Groups& groups) {
    if (columns <= 0) return;
    const std::int64_t samples = counts.samples, states = counts.states;
    std::int64_t done = 0;
    if (groups.lanes > 0 && columns >= groups.lanes &&
        (counts.states == 0 || groups.loop != nullptr)) {
        checkSystemShapes(counts.rowsA, counts.colsA, counts.rowsB, counts.colsB, counts.rowsC,
                          counts.colsC, counts.rowsD, counts.colsD, counts.states);
        const typename F::Coef d = D[0];
        if (counts.states == 0) {
            // Every column is y = D*x alone, and the columns of x and y are
            // contiguous: one pass over the whole block.
            const std::int64_t count = samples * columns;
            for (std::int64_t i = 0; i < count; ++i) y[i] = F::zeroStateOutput(d, x[i]);
            return;
        }
        typedef typename F::State State;
        std::unique_ptr<State[]> az(new State[static_cast<std::size_t>(counts.states)]());
        std::unique_ptr<State[]> bx(new State[static_cast<std::size_t>(counts.rowsB)]());
        if (counts.samples <= 0) return;
        done = groups.loop(y, z, A, B, C, d, x, counts.samples, counts.states, columns);
    }
    const SampleLoop<F> loop = chooseSampleLoop<F>(counts.states);
    const std::int64_t run = columnsToRun(counts, columns);
    for (std::int64_t k = done; k < run; ++k) {
        filterColumn<F>(y + k * samples, z + k * states, A, B, C, D, x + k * samples, counts,
                        loop);
    }
}

#endif
