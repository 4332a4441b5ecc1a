#include "complex_system_kernels.h"

#include <memory>

#include "complex_samples.h"
#include "zero_state_loop.h"
#include "cpu_dispatch.h"
#include "shape_checks.h"

namespace {

// D times a real sample: two products, no zero imaginary part for x.
ComplexPair feedThrough(ComplexPair D, double x) {
    const double re = D.re * x;
    const double im = D.im * x;
    return ComplexPair{re, im};
}

// D times a complex sample: four products.
ComplexPair feedThrough(ComplexPair D, ComplexPair x) {
    const double re = D.re * x.re - D.im * x.im;
    const double im = D.re * x.im + D.im * x.re;
    return ComplexPair{re, im};
}

}  // namespace

void filterComplexSystemColumn(ComplexPair* y, ComplexPair* z, const ComplexPair* A,
                               const ComplexPair* B, const ComplexPair* C, const ComplexPair* D,
                               const double* x, std::int32_t rowsA, std::int32_t colsA,
                               std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                               std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                               std::int32_t samples, std::int32_t states) {
    checkSystemShapes(rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, states);
    const ComplexPair d = D[0];

    if (states == 0) {
        forEachSample(samples, [&](std::int32_t k) { y[k] = feedThrough(d, x[k]); });
        return;
    }

    // The A*z and B*x temporaries, once per call. The sample loop keeps B*x
    // in registers, and A*z too while the row sums fit there.
    std::unique_ptr<ComplexPair[]> az(new ComplexPair[static_cast<std::size_t>(states)]());
    std::unique_ptr<ComplexPair[]> bx(new ComplexPair[static_cast<std::size_t>(rowsB)]());
    if (samples > 0) {
        filterComplexSystemSamples(widestVectorIsa(), y, z, A, B, C, d, x, samples, states,
                                   az.get());
    }
    az.reset();
    bx.reset();
}

void filterAllComplexColumn(ComplexPair* y, ComplexPair* z, const ComplexPair* A,
                            const ComplexPair* B, const ComplexPair* C, const ComplexPair* D,
                            const ComplexPair* x, std::int32_t rowsA, std::int32_t colsA,
                            std::int32_t rowsB, std::int32_t colsB, std::int32_t rowsC,
                            std::int32_t colsC, std::int32_t rowsD, std::int32_t colsD,
                            std::int32_t samples, std::int32_t states) {
    checkSystemShapes(rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, states);
    const ComplexPair d = D[0];

    if (states == 0) {
        forEachSample(samples, [&](std::int32_t k) { y[k] = feedThrough(d, x[k]); });
        return;
    }

    // The A*z and B*x temporaries, once per call. The sample loop keeps B*x
    // in registers, and A*z too while the row sums fit there.
    std::unique_ptr<ComplexPair[]> az(new ComplexPair[static_cast<std::size_t>(states)]());
    std::unique_ptr<ComplexPair[]> bx(new ComplexPair[static_cast<std::size_t>(rowsB)]());
    if (samples > 0) {
        filterAllComplexSamples(widestVectorIsa(), y, z, A, B, C, d, x, samples, states,
                                az.get());
    }
    az.reset();
    bx.reset();
}
