// Every product and sum below is its own rounded double operation, in the
// order of the header's formulas. The multiplications by the constant +0 are
// real operations (+0 * inf and +0 * NaN are NaN); nothing may fold them away.
#include "filter/complex_primitives.h"

namespace {

const double kZero = 0.0;

// Clearing and traversal shared by the four products. addProduct(r, a, v)
// forms the product of matrix element a and vector element v and adds it
// into r, the result element of a's row.
template <typename MatrixElement, typename VectorElement, typename AddProduct>
void matVecFrame(ComplexPair* result, const MatrixElement* matrix, const VectorElement* vector,
                 std::int32_t rows, std::int32_t cols, AddProduct addProduct) {
    if (rows <= 0) return;
    for (std::int32_t i = 0; i < rows; ++i) result[i] = ComplexPair{kZero, kZero};
    for (std::int32_t j = 0; j < cols; ++j) {
        const MatrixElement* column = matrix + static_cast<std::int64_t>(j) * rows;
        const VectorElement v = vector[j];
        for (std::int32_t i = 0; i < rows; ++i) addProduct(result[i], column[i], v);
    }
}

}  // namespace

void matVecRealToComplex(ComplexPair* result, const double* matrix, const double* vector,
                         std::int32_t rows, std::int32_t cols) {
    matVecFrame(result, matrix, vector, rows, cols, [](ComplexPair& r, double a, double x) {
        const double pRe = a * x;
        r.re = pRe + r.re;
    });
}

void matVecRealByComplex(ComplexPair* result, const double* matrix, const ComplexPair* vector,
                         std::int32_t rows, std::int32_t cols) {
    matVecFrame(result, matrix, vector, rows, cols, [](ComplexPair& r, double a, ComplexPair v) {
        const double pRe = v.re * a - v.im * kZero;
        const double pIm = v.im * a + v.re * kZero;
        r.re = pRe + r.re;
        r.im = pIm + r.im;
    });
}

void matVecComplexByReal(ComplexPair* result, const ComplexPair* matrix, const double* vector,
                         std::int32_t rows, std::int32_t cols) {
    matVecFrame(result, matrix, vector, rows, cols, [](ComplexPair& r, ComplexPair a, double x) {
        const double pRe = a.re * x;
        const double pIm = a.im * x;
        r.re = pRe + r.re;
        r.im = pIm + r.im;
    });
}

void matVecComplexByComplex(ComplexPair* result, const ComplexPair* matrix,
                            const ComplexPair* vector, std::int32_t rows, std::int32_t cols) {
    matVecFrame(result, matrix, vector, rows, cols,
                [](ComplexPair& r, ComplexPair a, ComplexPair v) {
                    const double pRe = v.re * a.re - v.im * a.im;
                    const double pIm = v.im * a.re + v.re * a.im;
                    r.re = pRe + r.re;
                    r.im = pIm + r.im;
                });
}

void addComplex(ComplexPair* result, const ComplexPair* first, const ComplexPair* second,
                std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const double re = first[i].re + second[i].re;
        const double im = first[i].im + second[i].im;
        result[i].re = re;
        result[i].im = im;
    }
}
