#include "real_kernel.h"

#include <memory>

#include "cpu_dispatch.h"
#include "real_samples.h"
#include "shape_checks.h"
#include "zero_state_loop.h"

void filterRealColumn(double* y, double* z, const double* A, const double* B, const double* C,
                      const double* D, const double* x, std::int32_t rowsA, std::int32_t colsA,
                      std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                      std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                      std::int32_t samples, std::int32_t states) {
    checkSystemShapes(rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, states);
    const double d = D[0];

    if (states == 0) {
        forEachSample(samples, [&](std::int32_t k) { y[k] = d * x[k]; });
        return;
    }

    // The A*z and B*x temporaries, once per call. The sample loop keeps B*x
    // in registers, and A*z too while the row sums fit there; neither
    // temporary is read before it is written.
    std::unique_ptr<double[]> az(new double[static_cast<std::size_t>(states)]);
    std::unique_ptr<double[]> bx(new double[static_cast<std::size_t>(rowsB)]);
    if (samples > 0) {
        filterRealSamples(realKernelIsa(states), y, z, A, B, C, d, x, samples, states, az.get(),
                          bx.get());
    }
    az.reset();
    bx.reset();
}
