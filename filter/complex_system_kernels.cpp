#include "complex_system_kernels.h"

#include <memory>

#include "complex_primitives.h"
#include "shape_checks.h"

namespace {

const double kZero = 0.0;

// s = C*z, both complex.
ComplexPair outputSum(const ComplexPair* C, const ComplexPair* z, std::int32_t states) {
    ComplexPair s{kZero, kZero};
    for (std::int32_t j = 0; j < states; ++j) {
        const double tRe = C[j].re * z[j].re - C[j].im * z[j].im;
        const double tIm = C[j].re * z[j].im + C[j].im * z[j].re;
        s.re = s.re + tRe;
        s.im = s.im + tIm;
    }
    return s;
}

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
        matVecComplexByComplex(az.get(), A, z, rowsA, states);
        matVecComplexByReal(bx.get(), B, x + k, rowsB, 1);
        addComplex(z, az.get(), bx.get(), states);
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
        matVecComplexByComplex(az.get(), A, z, rowsA, states);
        matVecComplexByComplex(bx.get(), B, x + k, rowsB, 1);
        addComplex(z, az.get(), bx.get(), states);
    }
    az.reset();
    bx.reset();
}
