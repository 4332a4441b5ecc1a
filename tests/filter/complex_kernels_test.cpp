// The four complex column kernels: worked examples, the zero-state path, the
// shape checks that come first, and the two free-store temporaries.
#include <cstdlib>
#include <limits>
#include <new>

#include "arrays.h"
#include "column_kernels.h"

using testing_support::flat;
using testing_support::sameBits;

// Array allocations of the free store, recorded while a kernel runs.
namespace {
struct ArrayAllocation {
    bool release;
    std::size_t bytes;  // of a request
    const void* block;
};
bool recording = false;
std::vector<ArrayAllocation>* allocations = nullptr;

void note(ArrayAllocation a) {
    if (!recording) return;
    recording = false;  // the vector allocates with operator new, not new[]
    allocations->push_back(a);
    recording = true;
}
}  // namespace

void* operator new[](std::size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    note({false, bytes, p});
    return p;
}
void operator delete[](void* p) noexcept {
    note({true, 0, p});
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const ComplexPair kUntouched{12345.0, -54321.0};

enum Kernel { kState, kInput, kSystem, kAllComplex };
const char* const kKernelNames[] = {"filterComplexStateColumn", "filterComplexInputColumn",
                                    "filterComplexSystemColumn", "filterAllComplexColumn"};

// A system of n states given as complex values; the real-system kernels take
// the real parts. Counts default to the shapes that pass the checks.
struct System {
    std::vector<ComplexPair> A, B, C;
    ComplexPair D;
};

struct Counts {
    std::int32_t rowsA, colsA, rowsB, colsB, rowsC, colsC, rowsD, colsD;
};
Counts passing(std::int32_t n) { return {n, n, n, n > 0 ? 1 : 0, n > 0 ? 1 : 0, n, 1, 1}; }

struct KernelRun {
    std::vector<ComplexPair> y, z;
    std::vector<ArrayAllocation> allocations;
    minihost::RecordedOutcome outcome;
};

std::vector<double> re(const std::vector<ComplexPair>& v) {
    std::vector<double> out;
    for (const ComplexPair& p : v) out.push_back(p.re);
    return out;
}

// x holds complex samples; the kernels with a real input take their real parts.
KernelRun run(Kernel kernel, const System& s, const std::vector<ComplexPair>& x,
        const std::vector<ComplexPair>& z0, const Counts* shape = nullptr) {
    const auto n = static_cast<std::int32_t>(z0.size());
    const auto samples = static_cast<std::int32_t>(x.size());
    const Counts c = shape ? *shape : passing(n);
    KernelRun out{std::vector<ComplexPair>(x.size(), kUntouched), z0, {}, {}};
    const std::vector<double> Ar = re(s.A), Br = re(s.B), Cr = re(s.C), xr = re(x);
    const double Dr = s.D.re;
    out.outcome = minihost::recordRequest(1, [&](kaArray**) {
        allocations = &out.allocations;
        recording = true;
        switch (kernel) {
            case kState:
                filterComplexStateColumn(out.y.data(), out.z.data(), Ar.data(), Br.data(),
                                         Cr.data(), &Dr, xr.data(), c.rowsA, c.colsA, c.rowsB,
                                         c.colsB, c.rowsC, c.colsC, c.rowsD, c.colsD, samples, n);
                break;
            case kInput:
                filterComplexInputColumn(out.y.data(), out.z.data(), Ar.data(), Br.data(),
                                         Cr.data(), &Dr, x.data(), c.rowsA, c.colsA, c.rowsB,
                                         c.colsB, c.rowsC, c.colsC, c.rowsD, c.colsD, samples, n);
                break;
            case kSystem:
                filterComplexSystemColumn(out.y.data(), out.z.data(), s.A.data(), s.B.data(),
                                          s.C.data(), &s.D, xr.data(), c.rowsA, c.colsA, c.rowsB,
                                          c.colsB, c.rowsC, c.colsC, c.rowsD, c.colsD, samples, n);
                break;
            case kAllComplex:
                filterAllComplexColumn(out.y.data(), out.z.data(), s.A.data(), s.B.data(),
                                       s.C.data(), &s.D, x.data(), c.rowsA, c.colsA, c.rowsB,
                                       c.colsB, c.rowsC, c.colsC, c.rowsD, c.colsD, samples, n);
                break;
        }
        recording = false;
    });
    recording = false;
    return out;
}

struct Example {
    const char* what;
    Kernel kernel;
    System system;
    std::vector<ComplexPair> x, z0, y, zf;
};

TEST(ComplexKernels, WorkedExamples) {
    const Example examples[] = {
        {"real system, complex initial state", kState,
         {{{0.5, 0}}, {{1, 0}}, {{1, 0}}, {0, 0}},
         {{1, 0}, {0, 0}}, {{0, 1}},
         {{0, 1}, {1, 0.5}}, {{0.5, 0.25}}},
        {"real system, complex input", kInput,
         {{{0.5, 0}}, {{1, 0}}, {{1, 0}}, {2, 0}},
         {{0, 1}, {1, 0}}, {{0, 0}},
         {{0, 2}, {2, 1}}, {{1, 0.5}}},
        // A = 0, B = i, C = 1, D = 0: the output is the state, i times the
        // sample before.
        {"complex system, real input", kSystem,
         {{{0, 0}}, {{0, 1}}, {{1, 0}}, {0, 0}},
         {{3, 0}, {-2, 0}, {0.5, 0}}, {{7, -1}},
         {{7, -1}, {0, 3}, {0, -2}}, {{0, 0.5}}},
        {"complex system, complex input", kAllComplex,
         {{{0, 0}}, {{0, 1}}, {{1, 0}}, {0, 0}},
         {{3, 1}, {-2, 4}, {0.5, -0.25}}, {{7, -1}},
         {{7, -1}, {-1, 3}, {-4, -2}}, {{0.25, 0.5}}},
        // A(0,1) = 1 only: read by rows instead of columns the output stays 0.
        {"two states in column-major order", kAllComplex,
         {{{0, 0}, {0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}, {0, 0}},
         {{1, 1}, {2, 0}, {3, -1}}, {{0, 0}, {0, 0}},
         {{0, 0}, {0, 0}, {1, 1}}, {{2, 0}, {3, -1}}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        KernelRun r = run(e.kernel, e.system, e.x, e.z0);
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        EXPECT_TRUE(sameBits(flat(r.y), flat(e.y)));
        EXPECT_TRUE(sameBits(flat(r.z), flat(e.zf)));
    }
}

// Without states the output is the feed-through term alone, bare products
// and all: a -0 product passes, and a real sample's output in the
// complex-state kernel has a stored +0 imaginary part even when D*x is not finite.
TEST(ComplexKernels, ZeroStatePathIsTheFeedThroughAlone) {
    struct Case {
        Kernel kernel;
        ComplexPair D, x, y;
    } cases[] = {
        {kState, {-1, 0}, {0.0, 0}, {-0.0, 0.0}},
        {kState, {kInf, 0}, {1, 0}, {kInf, 0.0}},
        {kState, {0, 0}, {kInf, 0}, {kNaN, 0.0}},
        {kInput, {1, 0}, {kInf, 0}, {kInf, kNaN}},  // x.re * 0
        {kInput, {1, 0}, {1, kInf}, {kNaN, kInf}},  // x.im * 0
        {kInput, {-1, 0}, {0.0, 0.0}, {-0.0, 0.0}},  // -0 - 0, -0 + 0
        {kSystem, {-1, 2}, {0.0, 0}, {-0.0, 0.0}},
        {kSystem, {1, 0}, {kInf, 0}, {kInf, kNaN}},  // D.im * x with D real
        {kAllComplex, {1, 2}, {3, 4}, {-5, 10}},
        {kAllComplex, {1, 0}, {kInf, 0}, {kInf, kNaN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kKernelNames[c.kernel]);
        KernelRun r = run(c.kernel, {{}, {}, {}, c.D}, {c.x, c.x}, {});
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        EXPECT_TRUE(sameBits(flat(r.y), flat({c.y, c.y})));
        EXPECT_TRUE(r.allocations.empty());
    }
}

// With states, where a real coefficient meets a complex value its zero
// imaginary part is multiplied in the real-system kernels; a complex system
// with a real D multiplies D's +0 imaginary part by the sample.
TEST(ComplexKernels, GeneralPathSpreadsInfinitiesAsTheProductsSay) {
    struct Case {
        Kernel kernel;
        System system;
        ComplexPair x, z0, y;
    } cases[] = {
        // z.re * 0 in the imaginary part of the output sum.
        {kState, {{{0.5, 0}}, {{1, 0}}, {{1, 0}}, {1, 0}}, {1, 0}, {kInf, 0}, {kInf, kNaN}},
        {kInput, {{{0.5, 0}}, {{1, 0}}, {{1, 0}}, {1, 0}}, {1, 0}, {kInf, 0}, {kInf, kNaN}},
        // D.im * x with D real: the sample's infinity reaches the imaginary part.
        {kSystem, {{{0.5, 0}}, {{1, 0}}, {{1, 0}}, {1, 0}}, {kInf, 0}, {1, 0}, {kInf, kNaN}},
        {kAllComplex, {{{0.5, 0}}, {{1, 0}}, {{1, 0}}, {1, 0}}, {kInf, 0}, {1, 0}, {kInf, kNaN}},
        // No output of the general path is -0: the sum starts at +0.
        {kState, {{{-1, 0}}, {{-1, 0}}, {{1, 0}}, {-1, 0}}, {0.0, 0}, {0.0, 0.0}, {0.0, 0.0}},
        {kSystem, {{{-1, 0}}, {{-1, 0}}, {{-1, -1}}, {-1, -1}}, {0.0, 0}, {0.0, 0.0}, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kKernelNames[c.kernel]);
        KernelRun r = run(c.kernel, c.system, {c.x}, {c.z0});
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        EXPECT_TRUE(sameBits(flat(r.y), flat({c.y})));
    }
}

TEST(ComplexKernels, RealStatesWithNegativeDataKeepPositiveZeroImaginaryParts) {
    // -2 * +0 is -0 in every imaginary term; the sums starting at +0 clear it.
    const System s{{{-0.5, 0}, {0.25, 0}, {-1, 0}, {0.75, 0}}, {{-1, 0}, {2, 0}},
                   {{-3, 0}, {-1, 0}}, {-2, 0}};
    KernelRun r = run(kState, s, {{-1, 0}, {-4, 0}, {0.5, 0}}, {{-1, 0.0}, {2, 0.0}});
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    for (const ComplexPair& p : r.y) EXPECT_TRUE(sameBits(p.im, 0.0));
    for (const ComplexPair& p : r.z) EXPECT_TRUE(sameBits(p.im, 0.0));
}

TEST(ComplexKernels, NoSamplesLeaveStatesAloneButStillTakeTheTemporaries) {
    const System s{{{0.5, 1}, {0, 0}, {0, 0}, {2, 0}}, {{1, 0}, {0, 1}}, {{1, 0}, {1, 0}}, {2, 0}};
    const std::vector<ComplexPair> z0{{7, -1}, {-0.0, 3}};
    for (Kernel k : {kState, kInput, kSystem, kAllComplex}) {
        SCOPED_TRACE(kKernelNames[k]);
        KernelRun r = run(k, s, {}, z0);
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        EXPECT_TRUE(sameBits(flat(r.z), flat(z0)));
        EXPECT_EQ(r.allocations.size(), 4u);
    }
}

// One pair of temporaries per call, whatever the number of samples: the A*z
// temporary of states pairs, then the B*x temporary of rows(B) pairs,
// released in that order.
TEST(ComplexKernels, TemporariesComeOncePerCallAndGoAzFirst) {
    const System s{{{0.5, 0}, {0, 0}, {0, 0}, {0.5, 0}}, {{1, 0}, {1, 0}}, {{1, 0}, {1, 0}},
                   {1, 0}};
    for (Kernel k : {kState, kInput, kSystem, kAllComplex}) {
        SCOPED_TRACE(kKernelNames[k]);
        KernelRun r = run(k, s, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, {{0, 0}, {0, 0}});
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        ASSERT_EQ(r.allocations.size(), 4u);
        const ArrayAllocation& az = r.allocations[0];
        const ArrayAllocation& bx = r.allocations[1];
        EXPECT_FALSE(az.release);
        EXPECT_FALSE(bx.release);
        EXPECT_EQ(az.bytes, 2 * sizeof(ComplexPair));
        EXPECT_EQ(bx.bytes, 2 * sizeof(ComplexPair));
        EXPECT_TRUE(r.allocations[2].release);
        EXPECT_EQ(r.allocations[2].block, az.block);
        EXPECT_TRUE(r.allocations[3].release);
        EXPECT_EQ(r.allocations[3].block, bx.block);
    }
}

// The checks run first on every kernel: a failing one reports, and nothing
// has been allocated or written.
TEST(ComplexKernels, ShapeChecksComeBeforeAnythingElse) {
    const System s{{{1, 0}, {0, 0}, {0, 0}, {1, 0}}, {{1, 0}, {1, 0}}, {{1, 0}, {1, 0}}, {1, 0}};
    const std::vector<ComplexPair> z0{{1, 2}, {3, 4}};
    const struct {
        Counts counts;
        const char* message;
    } cases[] = {
        {{2, 3, 2, 1, 1, 2, 1, 1},
         "pilquay: length(zi) must be equal to the number of columns of A."},
        {{3, 2, 2, 1, 1, 2, 1, 1}, "pilquay: A must be square."},
        {{2, 2, 1, 2, 1, 2, 1, 1}, "pilquay: A and B must have the same number of rows."},
        {{2, 2, 2, 1, 2, 1, 1, 1}, "pilquay: C must be a row vector."},
        {{2, 2, 2, 1, 1, 2, 1, 2}, "pilquay: D must be one-dimensional."},
        {{2, 2, 2, 0, 1, 2, 1, 1}, "pilquay: B must have one column when the system has states."},
        {{2, 2, 2, 1, 0, 2, 1, 1}, "pilquay: C must have one row when the system has states."},
    };
    for (Kernel k : {kState, kInput, kSystem, kAllComplex}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kKernelNames[k]) + ": " + c.message);
            KernelRun r = run(k, s, {{1, 1}}, z0, &c.counts);
            ASSERT_TRUE(r.outcome.failed);
            EXPECT_EQ(r.outcome.identifier, "vantor:dorvane:VokErr");
            EXPECT_EQ(r.outcome.message, c.message);
            EXPECT_TRUE(sameBits(flat(r.y), flat({kUntouched})));
            EXPECT_TRUE(sameBits(flat(r.z), flat(z0)));
            EXPECT_TRUE(r.allocations.empty());
        }
    }
}

}  // namespace
