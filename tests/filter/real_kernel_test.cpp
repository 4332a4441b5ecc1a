// filterRealColumn and its primitives, to the bit.
#include <cmath>
#include <limits>
#include <random>

#include "arrays.h"
#include "column_kernels.h"
#include "filter/real_primitives.h"
#include "reference_kernels.h"

using testing_support::fromBits;
using testing_support::sameBits;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Column {
    std::vector<double> y, z;
};

// Runs one column inside a request; a system of n states with n x n A.
Column run(std::vector<double> A, std::vector<double> B, std::vector<double> C, double D,
           std::vector<double> x, std::vector<double> z0) {
    const auto n = static_cast<std::int32_t>(z0.size());
    Column out{std::vector<double>(x.size(), 12345.0), z0};
    minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
        filterRealColumn(out.y.data(), out.z.data(), A.data(), B.data(), C.data(), &D, x.data(),
                         n, n, n, n > 0 ? 1 : 0, n > 0 ? 1 : 0, n, 1, 1,
                         static_cast<std::int32_t>(x.size()), n);
    });
    EXPECT_FALSE(outcome.failed) << outcome.message;
    return out;
}

TEST(FilterRealColumn, OneStateExample) {
    Column c = run({0.5}, {1}, {1}, 2, {1, 0}, {1});
    EXPECT_TRUE(sameBits(c.y, {3, 1.5}));
    EXPECT_TRUE(sameBits(c.z, {0.75}));
}

TEST(FilterRealColumn, DelaysByTwoSamplesWithColumnMajorA) {
    // A's only 1 is in row 0, column 1; read by rows it would give 0, 0, 0.
    Column c = run({0, 0, 1, 0}, {0, 1}, {1, 0}, 0, {1, 2, 3}, {0, 0});
    EXPECT_TRUE(sameBits(c.y, {0, 0, 1}));
    EXPECT_TRUE(sameBits(c.z, {2, 3}));
}

TEST(FilterRealColumn, OutputSumRunsInIncreasingOrder) {
    // 1 + 1e16 rounds to 1e16 before -1e16 is added: the sum is 0, not 1.
    Column c = run({0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0, {0}, {1, 1e16, -1e16});
    EXPECT_TRUE(sameBits(c.y, {0.0}));
}

TEST(FilterRealColumn, FeedThroughIsAddedToTheFinishedSum) {
    Column c = run({0, 0, 0, 0}, {0, 0}, {1, 1}, 1, {1}, {1e16, -1e16});
    EXPECT_TRUE(sameBits(c.y, {1.0}));
}

TEST(FilterRealColumn, GeneralPathNeverGivesMinusZero) {
    Column c = run({-1}, {-1}, {1}, -1, {0.0}, {0.0});
    EXPECT_TRUE(sameBits(c.y, {0.0}));
    EXPECT_TRUE(sameBits(c.z, {0.0}));  // (+0 + -1*+0) + (+0 + -1*+0) = +0
}

TEST(FilterRealColumn, ZeroStatePathPassesMinusZeroThrough) {
    Column c = run({}, {}, {}, -1, {0.0, 2}, {});
    EXPECT_TRUE(sameBits(c.y, {-0.0, -2}));
}

TEST(FilterRealColumn, ZeroCoefficientsAreMultiplied) {
    Column c = run({0}, {0}, {1}, 0, {1}, {kInf});
    EXPECT_TRUE(sameBits(c.y, {kInf}));
    EXPECT_TRUE(std::isnan(c.z[0]));  // 0 * inf
}

TEST(FilterRealColumn, NoSamplesLeavesStatesAndOutputAlone) {
    Column c = run({0.5}, {1}, {1}, 2, {}, {7});
    EXPECT_TRUE(sameBits(c.z, {7}));
}

// Values whose products are inexact, so that a fused multiply-add (one
// rounding instead of two) gives other bits. With u = 2^-52: C*z rounds to
// 1 + 2u and D*x = 1 + 3u + 2u^2 rounds to 1 + 3u; their sum 2 + 5u is a tie
// that rounds to 2 + 4u, while a fused D*x + s keeps the 2u^2 and gives 2 + 6u.
TEST(FilterRealColumn, EveryProductAndSumIsRoundedSeparately) {
    const double a = fromBits(0x3ff0000000000001);  // 1 + u
    const double x = fromBits(0x3ff0000000000002);  // 1 + 2u
    Column c = run({a}, {a}, {a}, a, {x}, {a});
    EXPECT_TRUE(sameBits(c.y, {fromBits(0x4000000000000002)}));  // 2 + 4u
    EXPECT_TRUE(sameBits(std::fma(a, x, a * a), fromBits(0x4000000000000003)));
}

TEST(RealPrimitives, DotKeepsOneRunningSum) {
    // Pairwise or strided partial sums give 2 here; the running sum gives 0.
    std::vector<double> a{1, 1e16, 1, -1e16, 1}, b{1, 1, 1, 1, 1};
    EXPECT_TRUE(sameBits(dotReal(a.data(), b.data(), 5), 1.0));
    EXPECT_TRUE(sameBits(dotReal(a.data(), b.data(), 0), 0.0));
    std::vector<double> m{-0.0}, v{1};
    EXPECT_TRUE(sameBits(dotReal(m.data(), v.data(), 1), 0.0));  // +0 + -0
}

TEST(RealPrimitives, MatVecSumsEachRowInColumnOrder) {
    // 3 x 5, column-major; row sums depend on the order of their terms.
    const int rows = 3, cols = 5;
    std::vector<double> m(rows * cols), v{1, 1e16, 1, -1e16, 3};
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) m[i + j * rows] = i + 1;
    std::vector<double> r(rows, 99.0);
    matVecReal(r.data(), m.data(), v.data(), rows, cols);
    for (int i = 0; i < rows; ++i) {
        double expect = 0.0;
        for (int j = 0; j < cols; ++j) expect = m[i + j * rows] * v[j] + expect;
        EXPECT_TRUE(sameBits(r[i], expect)) << "row " << i;
    }
    matVecReal(r.data(), m.data(), v.data(), rows, 0);
    EXPECT_TRUE(sameBits(r, {0, 0, 0}));
}

TEST(RealPrimitives, AddWorksInPlaceAndApart) {
    for (int count : {0, 1, 3, 4, 7, 9}) {
        std::vector<double> f(count), s(count), r(count, -1), in(count);
        for (int i = 0; i < count; ++i) f[i] = in[i] = i * 0.1, s[i] = 1.0 / (i + 1);
        addReal(r.data(), f.data(), s.data(), count);
        addReal(in.data(), in.data(), s.data(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(sameBits(r[i], f[i] + s[i]));
            EXPECT_TRUE(sameBits(in[i], f[i] + s[i]));
        }
    }
}

// The reference kernel: the recursion over the primitives.
void reference(std::vector<double>& y, std::vector<double>& z, const std::vector<double>& A,
               const std::vector<double>& B, const std::vector<double>& C, double D,
               const std::vector<double>& x) {
    const auto n = static_cast<std::int32_t>(z.size());
    const auto samples = static_cast<std::int32_t>(x.size());
    const std::int32_t one = n > 0 ? 1 : 0;
    referenceRealColumn(y.data(), z.data(), A.data(), B.data(), C.data(), &D, x.data(), n, n, n,
                        one, one, n, 1, 1, samples, n);
}

TEST(FilterRealColumn, MatchesTheRecursionOnRandomSystems) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {0, 1, 2, 3, 4, 5, 8, 9, 17}) {
        for (int samples : {0, 1, 5, 33}) {
            std::vector<double> A(n * n), B(n), C(n), x(samples), z(n);
            for (auto& v : A) v = u(rng) / n;
            for (auto& v : B) v = u(rng);
            for (auto& v : C) v = u(rng);
            for (auto& v : x) v = u(rng) * 1e3;
            for (auto& v : z) v = u(rng);
            const double D = u(rng);
            std::vector<double> ye(samples), ze = z;
            reference(ye, ze, A, B, C, D, x);
            Column c = run(A, B, C, D, x, z);
            EXPECT_TRUE(sameBits(c.y, ye)) << "n=" << n << " samples=" << samples;
            EXPECT_TRUE(sameBits(c.z, ze)) << "n=" << n << " samples=" << samples;
        }
    }
}

}  // namespace
