#ifndef FILTER_COLUMN_DRIVER_H
#define FILTER_COLUMN_DRIVER_H

// One column through a form (form_terms.h): the frame that every column kernel
// shares.
//   1. checkSystemShapes on the ten counts; a failure ends the call before
//      anything is allocated or written.
//   2. No states: y[k] = F::zeroStateOutput(D, x[k]) for every sample, four
//      samples per step; nothing else happens.
//   3. Otherwise the A*z and the B*x temporaries (states and rows(B)
//      elements, +0 filled) from the free store, once per call, even without
//      samples; the sample loop runs when there are samples; the A*z
//      temporary is released first.
#include <cstdint>
#include <memory>

#include "filter/forms.h"
#include "filter/sample_loops.h"
#include "filter/shape_checks.h"

// The ten counts every column kernel receives, in the kernels' order.
struct ColumnCounts {
    std::int32_t rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, samples, states;
};

// The columns a call must run: with no samples a column can change nothing,
// so only the first runs (its checks and temporaries keep every error what it
// is) and the rest are skipped.
inline std::int32_t columnsToRun(const ColumnCounts& n, std::int32_t columns) {
    return n.samples == 0 && columns > 1 ? 1 : columns;
}

template <class F>
void filterColumn(typename F::State* y, typename F::State* z, const typename F::Coef* A,
                  const typename F::Coef* B, const typename F::Coef* C,
                  const typename F::Coef* D, const typename F::Sample* x, const ColumnCounts& n,
                  SampleLoop<F> loop) {
    checkSystemShapes(n.rowsA, n.colsA, n.rowsB, n.colsB, n.rowsC, n.colsC, n.rowsD, n.colsD,
                      n.states);
    const typename F::Coef d = D[0];

    if (n.states == 0) {
        std::int32_t k = 0;
        for (; n.samples - k >= 4; k += 4) {
            y[k] = F::zeroStateOutput(d, x[k]);
            y[k + 1] = F::zeroStateOutput(d, x[k + 1]);
            y[k + 2] = F::zeroStateOutput(d, x[k + 2]);
            y[k + 3] = F::zeroStateOutput(d, x[k + 3]);
        }
        for (; k < n.samples; ++k) y[k] = F::zeroStateOutput(d, x[k]);
        return;
    }

    typedef typename F::State State;
    std::unique_ptr<State[]> az(new State[static_cast<std::size_t>(n.states)]());
    std::unique_ptr<State[]> bx(new State[static_cast<std::size_t>(n.rowsB)]());
    if (n.samples > 0) loop(y, z, A, B, C, d, x, n.samples, n.states, az.get(), bx.get());
    az.reset();
    bx.reset();
}

#endif
