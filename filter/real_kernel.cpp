#include "real_kernel.h"

#include <memory>

#include "real_primitives.h"
#include "shape_checks.h"

void filterRealColumn(double* y, double* z, const double* A, const double* B, const double* C,
                      const double* D, const double* x, std::int32_t rowsA, std::int32_t colsA,
                      std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                      std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                      std::int32_t samples, std::int32_t states) {
    checkSystemShapes(rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, states);
    const double d = D[0];

    if (states == 0) {
        std::int32_t k = 0;
        for (; samples - k >= 4; k += 4) {
            y[k] = d * x[k];
            y[k + 1] = d * x[k + 1];
            y[k + 2] = d * x[k + 2];
            y[k + 3] = d * x[k + 3];
        }
        for (; k < samples; ++k) y[k] = d * x[k];
        return;
    }

    // Neither temporary is read before matVecReal clears it.
    std::unique_ptr<double[]> az(new double[static_cast<std::size_t>(states)]);
    std::unique_ptr<double[]> bx(new double[static_cast<std::size_t>(rowsB)]);
    for (std::int32_t k = 0; k < samples; ++k) {
        const double s = dotReal(C, z, states);
        const double feed = d * x[k];
        y[k] = s + feed;
        matVecReal(az.get(), A, z, rowsA, states);
        matVecReal(bx.get(), B, x + k, rowsB, 1);
        addReal(z, az.get(), bx.get(), states);
    }
    az.reset();
    bx.reset();
}
