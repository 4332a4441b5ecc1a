// The mixed real/complex matrix-vector products and the complex sum, to the
// bit: which terms each product forms decides where infinities and NaN go.
#include <functional>
#include <limits>

#include "arrays.h"
#include "filter/complex_primitives.h"

using testing_support::flat;
using testing_support::sameBits;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Outputs are filled with this before a call, so an element the product fails to clear, or writes
// when it should not, differs from every expected value. Its parts differ too, which tells them
// apart.
const ComplexPair kUntouched{12345.0, -54321.0};

::testing::AssertionResult samePair(ComplexPair actual, ComplexPair expected) {
    return sameBits(flat({actual}), flat({expected}));
}

// One row, one column: the result is +0 plus the single product.
struct RealByRealCase {
    double a, x;
    ComplexPair expected;
};

// The products here are real, so the expected imaginary part is the +0 left by clearing the
// result. Since r starts as kUntouched, a skipped clear would show as -54321, and a product formed
// with a zero imaginary part would turn the infinite cases into NaN.
TEST(MatVecRealToComplex, ImaginaryPartIsNeverWritten) {
    const RealByRealCase cases[] = {
        {kInf, 1, {kInf, 0.0}},
        {kInf, kNaN, {kNaN, 0.0}},
        {0.0, kInf, {kNaN, 0.0}},   // 0 * inf, and still no imaginary NaN
        {2, -0.0, {0.0, 0.0}},      // +0 + -0 is +0
        {-1, 3, {-3, 0.0}},
    };
    for (const RealByRealCase& c : cases) {
        ComplexPair r = kUntouched;
        matVecRealToComplex(&r, &c.a, &c.x, 1, 1);
        EXPECT_TRUE(samePair(r, c.expected)) << "a=" << c.a << " x=" << c.x;
    }
}

struct RealByComplexCase {
    double a;
    ComplexPair v, expected;
};

// The real coefficient acts as (a, +0) and its zero is really multiplied: re = v.re * a - v.im *
// 0, im = v.im * a + v.re * 0. For a = 2 and v = (inf, 1) that gives re = inf - 0 = inf and im = 2
// + NaN = NaN. Dropping the zero products as an optimisation would change these results.
TEST(MatVecRealByComplex, MultipliesTheZeroImaginaryPartOfTheMatrix) {
    const RealByComplexCase cases[] = {
        {2, {kInf, 1}, {kInf, kNaN}},    // v.re * 0 in the imaginary part
        {2, {1, kInf}, {kNaN, kInf}},    // v.im * 0 in the real part
        {0, {kInf, 0}, {kNaN, kNaN}},
        {2, {kNaN, 1}, {kNaN, kNaN}},
        {kInf, {1, 0}, {kInf, kNaN}},    // v.im * inf = 0 * inf
        {1, {-0.0, -0.0}, {0.0, 0.0}},   // all-negative-zero terms leave +0
        {-1, {2, 3}, {-2, -3}},
    };
    for (const RealByComplexCase& c : cases) {
        ComplexPair r = kUntouched;
        matVecRealByComplex(&r, &c.a, &c.v, 1, 1);
        EXPECT_TRUE(samePair(r, c.expected)) << "a=" << c.a << " v=(" << c.v.re << "," << c.v.im
                                             << ")";
    }
}

struct ComplexByRealCase {
    ComplexPair a;
    double x;
    ComplexPair expected;
};

// Here the real operand is the vector, and it is not widened to (x, +0): each part of a is
// multiplied by x once. A NaN therefore stays in its own part unless x itself brings one to both.
TEST(MatVecComplexByReal, ScalesEachPartByTheSampleAlone) {
    const ComplexByRealCase cases[] = {
        {{kInf, 1}, 2, {kInf, 2}},       // as (x, +0) the imaginary part would be NaN
        {{2, 3}, kInf, {kInf, kInf}},
        {{2, 0}, kInf, {kInf, kNaN}},    // an infinite x meets a zero part
        {{kNaN, 1}, 2, {kNaN, 2}},
        {{-0.0, -0.0}, 1, {0.0, 0.0}},
    };
    for (const ComplexByRealCase& c : cases) {
        ComplexPair r = kUntouched;
        matVecComplexByReal(&r, &c.a, &c.x, 1, 1);
        EXPECT_TRUE(samePair(r, c.expected)) << "a=(" << c.a.re << "," << c.a.im << ") x=" << c.x;
    }
}

struct ComplexByComplexCase {
    ComplexPair a, v, expected;
};

// The first case is the plain arithmetic: (1 + 2i)(3 + 4i) has re = 3 - 8 = -5 and im = 4 + 6 =
// 10. The others show that a zero part is still multiplied by an infinite one.
TEST(MatVecComplexByComplex, FormsAllFourProducts) {
    const ComplexByComplexCase cases[] = {
        {{1, 2}, {3, 4}, {-5, 10}},
        {{kInf, 0}, {1, 0}, {kInf, kNaN}},   // v.re * a.im + v.im * a.re = 0 + 0*inf
        {{2, 0}, {1, kInf}, {kNaN, kInf}},   // v.im * a.im = inf * 0
        {{-1, 0}, {0.0, 0.0}, {0.0, 0.0}},   // p.re = -0 - 0 = -0, then +0 + -0
    };
    for (const ComplexByComplexCase& c : cases) {
        ComplexPair r = kUntouched;
        matVecComplexByComplex(&r, &c.a, &c.v, 1, 1);
        EXPECT_TRUE(samePair(r, c.expected)) << "a=(" << c.a.re << "," << c.a.im << ") v=("
                                             << c.v.re << "," << c.v.im << ")";
    }
}

// The frame shared by the four products, checked on each: clearing, the
// column-major traversal and the order of every row's sum.
using Product = std::function<void(ComplexPair*, std::int32_t, std::int32_t)>;

// run calls one product with its matrix and vector already bound, leaving the counts open so that
// empty shapes can be tried. term recomputes a single product independently, for the expected
// sums.
struct Frame {
    const char* name;
    Product run;
    std::function<ComplexPair(std::int32_t i, std::int32_t j)> term;  // p of M(i,j), v[j]
};

TEST(ComplexMatVecFrame, ClearsThenSumsEachRowInColumnOrder) {
    // Unequal counts make a swapped stride or a row-major traversal pick up other elements.
    const std::int32_t rows = 3, cols = 5;
    // Rows sums whose value depends on the order of their terms.
    const double scale[cols] = {1, 1e16, 1, -1e16, 3};
    std::vector<double> mr(rows * cols);
    std::vector<ComplexPair> mc(rows * cols);
    std::vector<double> vr(cols);
    std::vector<ComplexPair> vc(cols);
    for (std::int32_t j = 0; j < cols; ++j) {
        vr[j] = scale[j];
        // The imaginary part is minus half the real one, so exchanging the parts or losing a sign
        // changes the sums.
        vc[j] = {scale[j], -scale[j] * 0.5};
        for (std::int32_t i = 0; i < rows; ++i) {
            mr[i + j * rows] = i + 1 + 0.25 * j;
            mc[i + j * rows] = {i + 1.0, 0.5 * (j + 1)};
        }
    }
    // The lambdas capture the data by reference, so the vectors must outlive this table and keep
    // their contents while it is used.
    const Frame frames[] = {
        {"RealToComplex",
         [&](ComplexPair* r, std::int32_t m, std::int32_t n) {
             matVecRealToComplex(r, mr.data(), vr.data(), m, n);
         },
         [&](std::int32_t i, std::int32_t j) {
             return ComplexPair{mr[i + j * rows] * vr[j], 0.0};
         }},
        {"RealByComplex",
         [&](ComplexPair* r, std::int32_t m, std::int32_t n) {
             matVecRealByComplex(r, mr.data(), vc.data(), m, n);
         },
         [&](std::int32_t i, std::int32_t j) {
             const double a = mr[i + j * rows];
             return ComplexPair{vc[j].re * a - vc[j].im * 0.0, vc[j].im * a + vc[j].re * 0.0};
         }},
        {"ComplexByReal",
         [&](ComplexPair* r, std::int32_t m, std::int32_t n) {
             matVecComplexByReal(r, mc.data(), vr.data(), m, n);
         },
         [&](std::int32_t i, std::int32_t j) {
             const ComplexPair a = mc[i + j * rows];
             return ComplexPair{a.re * vr[j], a.im * vr[j]};
         }},
        {"ComplexByComplex",
         [&](ComplexPair* r, std::int32_t m, std::int32_t n) {
             matVecComplexByComplex(r, mc.data(), vc.data(), m, n);
         },
         [&](std::int32_t i, std::int32_t j) {
             const ComplexPair a = mc[i + j * rows], v = vc[j];
             return ComplexPair{v.re * a.re - v.im * a.im, v.im * a.re + v.re * a.im};
         }},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        // Starting from kUntouched, a product that adds without clearing first would carry 12345
        // into its sums.
        std::vector<ComplexPair> r(rows, kUntouched), expected(rows), backwards(rows);
        f.run(r.data(), rows, cols);
        for (std::int32_t i = 0; i < rows; ++i) {
            ComplexPair sum{0.0, 0.0}, reversed{0.0, 0.0};
            for (std::int32_t j = 0; j < cols; ++j) {
                const ComplexPair p = f.term(i, j);
                sum.re = p.re + sum.re;
                sum.im = p.im + sum.im;
                // The same terms from the last column to the first. Row 0 of the real matrix has
                // the terms 1, 1.25e16, 1.5, -1.75e16 and 6: forwards rounding gives -5e15 + 8,
                // backwards -5e15 + 9.
                const ComplexPair q = f.term(i, cols - 1 - j);
                reversed.re = q.re + reversed.re;
            }
            expected[i] = sum;
            // Only the real part is reversed; the imaginary part is copied from the forward sum.
            // RealToComplex has +0 there in either order, so the difference must come from the
            // real parts.
            backwards[i] = ComplexPair{reversed.re, sum.im};
        }
        EXPECT_TRUE(sameBits(flat(r), flat(expected)));
        // The fixture bites: summing the columns the other way gives other bits.
        EXPECT_FALSE(sameBits(flat(backwards), flat(expected)));

        // With no columns there are no terms, yet every row must still be cleared to +0.
        std::vector<ComplexPair> cleared(rows, kUntouched);
        f.run(cleared.data(), rows, 0);
        EXPECT_TRUE(sameBits(flat(cleared), flat({{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}})));

        // Without rows nothing may be written, and a negative count must behave like zero rather
        // than wrap to a huge one.
        std::vector<ComplexPair> none(1, kUntouched);
        f.run(none.data(), 0, cols);
        f.run(none.data(), -1, cols);
        EXPECT_TRUE(sameBits(flat(none), flat({kUntouched})));
    }
}

// Unlike the matrix products, this sum has no +0 start, so -0 + -0 stays -0, while -0 + +0 gives
// +0 and inf + -inf gives NaN.
TEST(AddComplex, AddsPartByPartApartAndInPlace) {
    std::vector<ComplexPair> first{{1, -0.0}, {kInf, 2}, {-0.0, -0.0}},
        second{{2, -0.0}, {-kInf, 3}, {0.0, -0.0}};
    const std::vector<ComplexPair> expected{{3, -0.0}, {kNaN, 5}, {0.0, -0.0}};

    std::vector<ComplexPair> apart(3, kUntouched);
    addComplex(apart.data(), first.data(), second.data(), 3);
    EXPECT_TRUE(sameBits(flat(apart), flat(expected)));

    // The result may be the same array as either operand. Working on copies leaves first and
    // second unchanged for the next call.
    std::vector<ComplexPair> intoFirst = first, intoSecond = second;
    addComplex(intoFirst.data(), intoFirst.data(), second.data(), 3);
    addComplex(intoSecond.data(), first.data(), intoSecond.data(), 3);
    EXPECT_TRUE(sameBits(flat(intoFirst), flat(expected)));
    EXPECT_TRUE(sameBits(flat(intoSecond), flat(expected)));

    std::vector<ComplexPair> none(1, kUntouched);
    addComplex(none.data(), first.data(), second.data(), 0);
    EXPECT_TRUE(sameBits(flat(none), flat({kUntouched})));
}

}  // namespace
