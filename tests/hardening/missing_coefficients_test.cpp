// A B without columns or a C without rows holds no coefficients. With states
// every kernel would read rows(B) values of B and states values of C, so the
// call is refused after the seven shape checks; without states nothing reads
// them and the call is a pure gain D*x.
#include "hardening_support.h"

using namespace hardening;
using namespace testing_support;

namespace {

TEST(MissingCoefficients, AreRefusedWithStatesOnEveryPath) {
    struct Case {
        const char* name;
        Shapes shapes;
        const char* message;
    } cases[] = {
        {"B 2x0", {{2, 2}, {2, 0}, {1, 2}, {1, 1}, {4, 1}, {2, 1}},
         "pilquay: B must have one column when the system has states."},
        {"C 0x2", {{2, 2}, {2, 1}, {0, 2}, {1, 1}, {4, 1}, {2, 1}},
         "pilquay: C must have one row when the system has states."},
        {"B 2x0 and C 0x2, B reported first", {{2, 2}, {2, 0}, {0, 2}, {1, 1}, {4, 1}, {2, 1}},
         "pilquay: B must have one column when the system has states."},
        {"B 1x0 with one state and no samples", {{1, 1}, {1, 0}, {1, 1}, {1, 1}, {0, 3}, {1, 3}},
         "pilquay: B must have one column when the system has states."},
        // The seven checks come first: C 0x3 against a 2x2 A fails check 7.
        {"C 0x3 fails the column check first", {{2, 2}, {2, 1}, {0, 3}, {1, 1}, {4, 1}, {2, 1}},
         "pilquay: C must have the same number of columns as A."},
    };
    for (const Path& path : allPaths()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ", " + c.name);
            Operands ops = operandsFor(path, c.shapes);
            LiveCounts before;
            minihost::RecordedOutcome o = callModule(2, ops.list());
            ASSERT_TRUE(o.failed);
            EXPECT_EQ(o.identifier, "vantor:dorvane:VokErr");
            EXPECT_EQ(o.message, c.message);
            EXPECT_EQ(o.results, (std::vector<kaArray*>{nullptr, nullptr}));
            EXPECT_TRUE(before.unchanged());
        }
    }
}

TEST(MissingCoefficients, NoStatesIsAPureGainWithEmptyABC) {
    // D = -1 (complex: -1 + 2i) on the samples +0, 2, -3 of each channel:
    // the bare product passes -0 through.
    struct Case {
        const char* name;
        std::vector<std::int64_t> A, B, C;
    } cases[] = {
        {"A 0x0, B 0x0, C 0x0", {0, 0}, {0, 0}, {0, 0}},
        {"A 0x0, B 0x1, C 1x0", {0, 0}, {0, 1}, {1, 0}},
        {"A 0x0, B 0x0, C 1x0", {0, 0}, {0, 0}, {1, 0}},
        {"A 0x0, B 0x1, C 0x0", {0, 0}, {0, 1}, {0, 0}},
    };
    const std::vector<double> xr = {0, 2, -3, -0.0, 0.5, 4};
    const std::vector<double> xi = {1, -0.0, 2, 0, -1, 0.25};
    for (const Path& path : allPaths()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ", " + c.name);
            Array A = realArray(c.A, {}), B = realArray(c.B, {}), C = realArray(c.C, {});
            Array D = path.system ? complexArray({1, 1}, {-1}, {2}) : scalar(-1);
            Array X = path.input ? complexArray({3, 2}, xr, xi) : realArray({3, 2}, xr);
            Array ZI = path.state ? complexArray({0, 2}, {}, {}) : realArray({0, 2}, {});
            LiveCounts before;
            minihost::RecordedOutcome o =
                callModule(2, {A.get(), B.get(), C.get(), D.get(), X.get(), ZI.get()});
            ASSERT_FALSE(o.failed) << o.message;
            const kaArray* Y = o.results[0];
            const kaArray* ZF = o.results[1];
            EXPECT_EQ(extents(Y), (std::vector<std::int64_t>{3, 2}));
            EXPECT_EQ(extents(ZF), (std::vector<std::int64_t>{0, 2}));
            EXPECT_EQ(vhArrayIsComplex(Y), isComplexPath(path) ? 1 : 0);
            EXPECT_EQ(vhArrayIsComplex(ZF), isComplexPath(path) ? 1 : 0);

            // The zero-state product of each kernel, term by term.
            const double dr = -1, di = 2;
            std::vector<double> yr(6), yi(6);
            for (int k = 0; k < 6; ++k) {
                if (path.system && path.input) {
                    yr[k] = dr * xr[k] - di * xi[k];
                    yi[k] = dr * xi[k] + di * xr[k];
                } else if (path.system) {
                    yr[k] = dr * xr[k];
                    yi[k] = di * xr[k];
                } else if (path.input) {
                    yr[k] = xr[k] * dr - xi[k] * 0.0;
                    yi[k] = xi[k] * dr + xr[k] * 0.0;
                } else {
                    yr[k] = dr * xr[k];
                    yi[k] = 0.0;
                }
            }
            EXPECT_TRUE(sameBits(realPart(Y), yr));
            if (isComplexPath(path)) {
                EXPECT_TRUE(sameBits(imagPart(Y), yi));
            }
            release(o);
            EXPECT_TRUE(before.unchanged());
        }
    }
}

}  // namespace
