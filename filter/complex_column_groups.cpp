#include "filter/complex_column_groups.h"

#include <algorithm>
#include <memory>

#include "filter/column_groups.h"

namespace {

// Pairs in one run: a run's x and y stay within the first two levels of
// cache between the caller's conversions and the loop.
constexpr std::int64_t kRunPairs = 2048;

void fillRun(const RunHooks& hooks, const ColumnRun& run) {
    if (hooks.fill != nullptr) hooks.fill(hooks.context, run);
}
void drainRun(const RunHooks& hooks, const ColumnRun& run) {
    if (hooks.drain != nullptr) hooks.drain(hooks.context, run);
}

}  // namespace

template <class F>
void filterComplexColumns(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                          const typename F::Coef* B, const typename F::Coef* C,
                          const typename F::Coef* D, const typename F::Sample* x,
                          const ColumnCounts& counts, std::int32_t columns) {
    filterComplexColumnsInRuns<F>(y, z, A, B, C, D, x, counts, columns,
                                  RunHooks{nullptr, nullptr, nullptr});
}

template <class F>
void filterComplexColumnsInRuns(ComplexPair* y, ComplexPair* z, const typename F::Coef* A,
                                const typename F::Coef* B, const typename F::Coef* C,
                                const typename F::Coef* D, const typename F::Sample* x,
                                const ColumnCounts& counts, std::int32_t columns,
                                const RunHooks& hooks) {
    if (columns <= 0) return;
    checkSystemShapes(counts.rowsA, counts.colsA, counts.rowsB, counts.colsB, counts.rowsC,
                      counts.colsC, counts.rowsD, counts.colsD, counts.states);
    const std::int64_t samples = counts.samples, states = counts.states;
    const FormGroupLoops<F> groups = chooseComplexGroups<F>(counts.states);
    const ColumnRun whole{0, samples * columns};

    if (states == 0 && samples > 0) {
        // Every element is y = D*x alone: runs of consecutive elements, each
        // a column of its own to the column frame (its checks are the
        // call's, which no sample count changes).
        const std::int64_t count = samples * columns;
        ColumnCounts run = counts;
        for (std::int64_t first = 0; first < count; first += kRunPairs) {
            const std::int64_t length = std::min(kRunPairs, count - first);
            run.samples = static_cast<std::int32_t>(length);
            fillRun(hooks, ColumnRun{first, length});
            filterColumnGroups<F>(y + first, z, A, B, C, D, x + first, run, 1, groups);
            drainRun(hooks, ColumnRun{first, length});
        }
        return;
    }
    const std::int64_t W = groups.lanes;
    if (W <= 0 || groups.loop == nullptr || columns < W || samples <= 0) {
        fillRun(hooks, whole);
        filterColumnGroups<F>(y, z, A, B, C, D, x, counts, columns, groups);
        drainRun(hooks, whole);
        return;
    }

    typedef typename F::State State;
    // The temporaries of the call's column frame, taken once as the group
    // loops' callers take them.
    std::unique_ptr<State[]> az(new State[static_cast<std::size_t>(counts.states)]());
    std::unique_ptr<State[]> bx(new State[static_cast<std::size_t>(counts.rowsB)]());
    const typename F::Coef d = D[0];
    const std::int64_t grouped = columns / W * W;
    const SampleLoop<F> loop = chooseSampleLoop<F>(counts.states);
    // Columns first .. last - 1 of the run, each alone.
    auto alone = [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t k = first; k < last; ++k) {
            filterColumn<F>(y + k * samples, z + k * states, A, B, C, D, x + k * samples,
                            counts, loop);
        }
    };
    // Whole groups side by side, read and written in place.
    const std::int64_t span = std::max<std::int64_t>(1, kRunPairs / (samples * W)) * W;
    for (std::int64_t c = 0; c < grouped; c += span) {
        const std::int64_t width = std::min(span, grouped - c);
        const ColumnRun run{c * samples, width * samples};
        fillRun(hooks, run);
        const std::int64_t done = groups.loop(y + run.offset, z + c * states, A, B, C, d,
                                              x + run.offset, counts.samples, counts.states, width);
        alone(c + done, c + width);
        drainRun(hooks, run);
    }
    if (grouped < columns) {
        // The columns after the last whole group.
        const ColumnRun rest{grouped * samples, (columns - grouped) * samples};
        fillRun(hooks, rest);
        alone(grouped, columns);
        drainRun(hooks, rest);
    }
}

#define PILQUAY_COMPLEX_COLUMNS(F)                                                              \
    template void filterComplexColumns<F>(ComplexPair*, ComplexPair*, const F::Coef*,           \
                                          const F::Coef*, const F::Coef*, const F::Coef*,       \
                                          const F::Sample*, const ColumnCounts&, std::int32_t); \
    template void filterComplexColumnsInRuns<F>(                                                \
        ComplexPair*, ComplexPair*, const F::Coef*, const F::Coef*, const F::Coef*,             \
        const F::Coef*, const F::Sample*, const ColumnCounts&, std::int32_t, const RunHooks&);
PILQUAY_COMPLEX_COLUMNS(ComplexStateForm)
PILQUAY_COMPLEX_COLUMNS(ComplexInputForm)
PILQUAY_COMPLEX_COLUMNS(ComplexSystemForm)
PILQUAY_COMPLEX_COLUMNS(AllComplexForm)
