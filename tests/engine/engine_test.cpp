// The engine: calls over strided views, cut into blocks, tiles and
// threads, against one module call on Fortran copies of the same operands;
// and the group width it reads from the module's policy.
#include <cmath>
#include <complex>
#include <vector>

#include "arrays.h"
#include "engine_operands.h"
#include "pilquay_engine.h"

#include "filter/sample_loops.h"

using namespace testing_support;
using namespace engine_operands;

namespace {

struct Case {
    std::int64_t rows, cols, states;
    bool systemComplex, xComplex, ziComplex, cOrder, reversed;
    std::int32_t threads;
};

// Every path and layout, at tile boundaries and with every few threads,
// gives the bits of one call on Fortran copies; the system without
// states, C order and several threads included.
TEST(Engine, GivesTheBitsOfOneCall) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << vhModuleLoadError();
    std::vector<Case> cases;
    const std::int64_t tile = std::int64_t(1) << 15;
    for (std::int64_t n : {0, 1, 3, 17})
        for (int path = 0; path < 5; ++path)
            for (int layout = 0; layout < 3; ++layout) {
                const bool s = path == 3 || path == 4, x = path == 2 || path == 4,
                           z = path == 1 || path == 4;
                const std::int64_t rows = (n == 3 ? tile / 8 + 1 : tile / 16 - 1) + layout;
                cases.push_back({rows, 19, n, s, x, z, layout == 1, layout == 2, 1 + 2 * (path % 2)});
            }
    cases.push_back({300000, 64, 0, false, false, false, true, false, 4});
    cases.push_back({0, 5, 2, false, true, false, false, false, 3});
    cases.push_back({7, 0, 2, false, false, false, true, false, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << " n=" << c.states << " complex "
                                          << c.systemComplex << c.xComplex << c.ziComplex << " C "
                                          << c.cOrder << " reversed " << c.reversed << " threads "
                                          << c.threads);
        const bool any = c.systemComplex || c.xComplex || c.ziComplex;
        Array sys[4] = {system(c.states, c.systemComplex, 0), system(c.states, c.systemComplex, 1),
                        system(c.states, c.systemComplex, 2), system(c.states, c.systemComplex, 3)};
        Operand x(c.xComplex, c.rows, c.cols, c.cOrder, c.reversed), zi(c.ziComplex, c.states, c.cols, c.cOrder, false);
        Operand y(any, c.rows, c.cols, c.cOrder, c.reversed), zf(any, c.states, c.cols, c.cOrder, false);
        fill(x, 1), fill(zi, 2);
        Array xh = x.host(), zih = zi.host();
        Results whole(callModule(2, {sys[0].get(), sys[1].get(), sys[2].get(), sys[3].get(), xh.get(), zih.get()}));
        ASSERT_FALSE(whole.outcome.failed) << whole.outcome.message;
        const std::int64_t before = vhLiveArrayCount();
        pilquayRequest request{module.handle, {sys[0].get(), sys[1].get(), sys[2].get(), sys[3].get()},
                               x.view(), zi.view(), y.view(), zf.view(), c.threads, 0, 0};
        pilquayOutcome outcome;
        ASSERT_EQ(pilquayFilter(&request, &outcome), PILQUAY_DONE) << outcome.message;
        EXPECT_EQ(vhLiveArrayCount(), before);
        EXPECT_TRUE(sameBits(y.part(0), realPart(whole[0])));
        EXPECT_TRUE(sameBits(zf.part(0), realPart(whole[1])));
        if (any) {
            EXPECT_TRUE(sameBits(y.part(1), imagPart(whole[0])));
            EXPECT_TRUE(sameBits(zf.part(1), imagPart(whole[1])));
        }
    }
}

// A refused call reports the whole call's identifier and message, however
// it would be cut, and leaves no host array alive.
TEST(Engine, ReportsTheErrorOfOneCall) {
    Module module;
    Array a = realArray({2, 3}, {1, 2, 3, 4, 5, 6}), b = realArray({2, 1}, {1, 1});
    Array c = realArray({1, 2}, {1, 1}), d = scalar(1.0);
    for (std::int32_t threads : {1, 4}) {
        Operand x(false, 200000, 8, true, false), zi(false, 2, 8, true, false);
        Operand y(false, 200000, 8, true, false), zf(false, 2, 8, true, false);
        fill(x, 1), fill(zi, 2);
        Array xh = x.host(), zih = zi.host();
        Results whole(callModule(2, {a.get(), b.get(), c.get(), d.get(), xh.get(), zih.get()}));
        ASSERT_TRUE(whole.outcome.failed);
        const std::int64_t before = vhLiveArrayCount();
        pilquayRequest request{module.handle, {a.get(), b.get(), c.get(), d.get()}, x.view(),
                               zi.view(), y.view(), zf.view(), threads, 0, 0};
        pilquayOutcome outcome;
        EXPECT_EQ(pilquayFilter(&request, &outcome), PILQUAY_REPORTED);
        EXPECT_EQ(outcome.identifier, whole.outcome.identifier);
        EXPECT_EQ(outcome.message, whole.outcome.message);
        EXPECT_EQ(vhLiveArrayCount(), before);
    }
}

// A view's host array holds its elements bit for bit in Fortran order:
// lent in place where real, Fortran-ordered and allowed, else a copy; a
// view that is not one is refused with nothing made.
TEST(HostArray, IsTheViewsElements) {
    for (bool complex : {false, true})
        for (int layout : {0, 1, 2})
            for (int mayLend : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << "complex " << complex << " layout " << layout
                                                  << " mayLend " << mayLend);
                Operand o(complex, 37, 5, layout == 1, layout == 2);
                fill(o, 4);
                const pilquayView v = o.view();
                kaArray* made = nullptr;
                pilquayOutcome outcome{};
                ASSERT_EQ(pilquayHostArray(&v, mayLend, "a test array", &made, &outcome), PILQUAY_DONE)
                    << outcome.message;
                Array a(made);
                EXPECT_EQ(vhArrayIsBorrowed(a.get()) != 0, mayLend && !complex && layout == 0);
                EXPECT_TRUE(sameBits(realPart(a.get()), o.part(0)));
                if (complex) {
                    EXPECT_TRUE(sameBits(imagPart(a.get()), o.part(1)));
                }
            }
    pilquayView bad{nullptr, 0, 0, nullptr, nullptr};
    kaArray* made = reinterpret_cast<kaArray*>(&bad);
    pilquayOutcome outcome{};
    EXPECT_EQ(pilquayHostArray(&bad, 1, "a test array", &made, &outcome), PILQUAY_MISFIT);
    EXPECT_EQ(made, nullptr);
}

// The width is that of the module's own column-group loop where the policy
// groups channels, and 1 wherever channels go one by one.
TEST(ColumnGroupWidth, IsTheModulesPolicy) {
    for (std::int32_t states : {-1, 0, 1, 2, 7, 16, 17, 64, 65, 1000}) {
        const ColumnGroupLoops groups = chooseColumnGroups(states);
        const std::int32_t grouped = groups.loop != nullptr ? groups.lanes : 1;
        EXPECT_EQ(pilquayColumnGroupWidth(states, 0), grouped) << states;
        const auto complexGroups = chooseComplexGroups<ComplexStateForm>(states);
        const std::int32_t complexGrouped =
            complexGroups.loop != nullptr ? complexGroups.lanes : 1;
        EXPECT_EQ(pilquayColumnGroupWidth(states, 1), complexGrouped) << states;
    }
    for (int complex : {0, 1}) {
        EXPECT_GE(pilquayColumnGroupWidth(2, complex), 2);
        EXPECT_EQ(pilquayColumnGroupWidth(0, complex), 1);
        EXPECT_EQ(pilquayColumnGroupWidth(kMaxGroupedStates + 1, complex), 1);
    }
}

}  // namespace
