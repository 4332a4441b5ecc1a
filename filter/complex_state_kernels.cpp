// The multiplications by the constant +0 are real operations (+0 * inf and
// +0 * NaN are NaN): they carry an infinite part of a state or an input into
// the other part, as complex arithmetic with (c, +0) does.
#include "complex_state_kernels.h"

#include <memory>

#include "complex_primitives.h"
#include "shape_checks.h"

namespace {

const double kZero = 0.0;

// s = C*z with C real, each C[j] taken as (C[j], +0).
ComplexPair outputSum(const double* C, const ComplexPair* z, std::int32_t states) {
    ComplexPair s{kZero, kZero};
    for (std::int32_t j = 0; j < states; ++j) {
        const double tRe = z[j].re * C[j] - z[j].im * kZero;
        const double tIm = z[j].im * C[j] + z[j].re * kZero;
        s.re = s.re + tRe;
        s.im = s.im + tIm;
    }
    return s;
}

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

    if (states == 0) {
        for (std::int32_t k = 0; k < samples; ++k) {
            const double d = D[0] * x[k];
            y[k].re = d;
            y[k].im = kZero;
        }
        return;
    }

    std::unique_ptr<ComplexPair[]> az(new ComplexPair[static_cast<std::size_t>(states)]());
    std::unique_ptr<ComplexPair[]> bx(new ComplexPair[static_cast<std::size_t>(rowsB)]());
    for (std::int32_t k = 0; k < samples; ++k) {
        const ComplexPair s = outputSum(C, z, states);
        const double d = D[0] * x[k];
        y[k].re = s.re + d;
        y[k].im = s.im;
        matVecRealByComplex(az.get(), A, z, rowsA, states);
        matVecRealToComplex(bx.get(), B, x + k, rowsB, 1);
        addComplex(z, az.get(), bx.get(), states);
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

    if (states == 0) {
        for (std::int32_t k = 0; k < samples; ++k) {
            const ComplexPair d = feedThrough(D[0], x[k]);
            y[k].re = d.re;
            y[k].im = d.im;
        }
        return;
    }

    std::unique_ptr<ComplexPair[]> az(new ComplexPair[static_cast<std::size_t>(states)]());
    std::unique_ptr<ComplexPair[]> bx(new ComplexPair[static_cast<std::size_t>(rowsB)]());
    for (std::int32_t k = 0; k < samples; ++k) {
        const ComplexPair s = outputSum(C, z, states);
        const ComplexPair d = feedThrough(D[0], x[k]);
        y[k].re = s.re + d.re;
        y[k].im = s.im + d.im;
        matVecRealByComplex(az.get(), A, z, rowsA, states);
        matVecRealByComplex(bx.get(), B, x + k, rowsB, 1);
        addComplex(z, az.get(), bx.get(), states);
    }
    az.reset();
    bx.reset();
}
