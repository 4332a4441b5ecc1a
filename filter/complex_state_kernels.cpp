// The multiplications by the constant +0 are real operations (+0 * inf and
// +0 * NaN are NaN): they carry an infinite part of a state or an input into
// the other part, as complex arithmetic with (c, +0) does.
#include "complex_state_kernels.h"

#include <memory>

#include "complex_samples.h"
#include "zero_state_loop.h"
#include "cpu_dispatch.h"
#include "shape_checks.h"

namespace {

const double kZero = 0.0;

// D times a complex sample, D taken as (D, +0).
ComplexPair feedThrough(double D, ComplexPair x) {
    const double re = x.re * D - x.im * kZero;
    const double im = x.im * D + x.re * kZero;
    return ComplexPair{re, im};
}

}  // namespace

void filterComplexStateColumn(ComplexPair* y, ComplexPair* z, const double* A, const double* B,
                              const double* C, const double* D, const double* x,
                              std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,
                              std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC,
                              std::int32_t rowsD, std::int32_t colsD, std::int32_t samples,
                              std::int32_t states) {
    checkSystemShapes(rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, states);
    const double d = D[0];

    if (states == 0) {
        forEachSample(samples, [&](std::int32_t k) {
            y[k].re = d * x[k];
            y[k].im = kZero;
        });
        return;
    }

    // The A*z and B*x temporaries, once per call. The sample loop keeps B*x
    // in registers, and A*z too while the row sums fit there.
    std::unique_ptr<ComplexPair[]> az(new ComplexPair[static_cast<std::size_t>(states)]());
    std::unique_ptr<ComplexPair[]> bx(new ComplexPair[static_cast<std::size_t>(rowsB)]());
    if (samples > 0) {
        filterComplexStateSamples(widestVectorIsa(), y, z, A, B, C, d, x, samples, states,
                                  az.get());
    }
    az.reset();
    bx.reset();
}

void filterComplexInputColumn(ComplexPair* y, ComplexPair* z, const double* A, const double* B,
                              const double* C, const double* D, const ComplexPair* x,
                              std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,
                              std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC,
                              std::int32_t rowsD, std::int32_t colsD, std::int32_t samples,
                              std::int32_t states) {
    checkSystemShapes(rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD, states);
    const double d = D[0];

    if (states == 0) {
        forEachSample(samples, [&](std::int32_t k) { y[k] = feedThrough(d, x[k]); });
        return;
    }

    // The A*z and B*x temporaries, once per call. The sample loop keeps B*x
    // in registers, and A*z too while the row sums fit there.
    std::unique_ptr<ComplexPair[]> az(new ComplexPair[static_cast<std::size_t>(states)]());
    std::unique_ptr<ComplexPair[]> bx(new ComplexPair[static_cast<std::size_t>(rowsB)]());
    if (samples > 0) {
        filterComplexInputSamples(widestVectorIsa(), y, z, A, B, C, d, x, samples, states,
                                  az.get());
    }
    az.reset();
    bx.reset();
}
