// The fronts' support library: calls over blocks of channels, and the group
// width it reads from the module's policy.
#include <algorithm>
#include <cmath>

#include "arrays.h"
#include "pilquay_front.h"

#include "filter/sample_loops.h"

using namespace testing_support;

namespace {

struct Call {
    vhCallResult* result = nullptr;
    ~Call() { vhCallReleaseAt(&result); }
};

// The columns of Y and ZF land at their own place in the caller's buffers;
// columns beyond X's, too few operands and a result of the wrong complexity
// are refused, and then nothing is written.
TEST(ColumnCalls, FillTheirOwnColumnsOrNothing) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    Array x = realArray({2, 3}, {1, 2, 3, 4, 5, 6}), zi = realArray({1, 3}, {0, 0, 0});
    Array half = scalar(0.5), one = scalar(1.0), two = scalar(2.0);
    Array wide = realArray({2, 3}, {0, 0, 0, 0, 0, 0});
    const std::int64_t before = vhLiveArrayCount();  // the operands only
    const kaArray* ops[6] = {half.get(), one.get(), one.get(), two.get(), x.get(), zi.get()};
    double y[6] = {-1, -1, -1, -1, -1, -1}, zf[3] = {-1, -1, -1};
    Call block;
    EXPECT_EQ(pilquayCallColumnsInto(module, 6, ops, 1, 3, y, zf, 0, 0, &block.result), 0);
    EXPECT_EQ(block.result, nullptr);
    // y = z + 2x, z <- z/2 + x, from z = 0.
    EXPECT_EQ(std::vector<double>(y, y + 6), (std::vector<double>{-1, -1, 6, 11, 10, 17}));
    EXPECT_EQ(std::vector<double>(zf, zf + 3), (std::vector<double>{-1, 5.5, 8.5}));
    const double y0 = y[0], zf0 = zf[0];
    struct Refusal {
        const char* name;
        std::int32_t inputs;
        std::int64_t first, last;
        int complex, code;
    };
    for (const Refusal& r : {Refusal{"beyond X's columns", 6, 2, 4, 0, 2},
                             Refusal{"reversed range", 6, 1, 0, 0, 2},
                             Refusal{"five operands", 5, 0, 1, 0, 2},
                             Refusal{"complex results expected", 6, 0, 1, 1, 3}}) {
        EXPECT_EQ(pilquayCallColumnsInto(module, r.inputs, ops, r.first, r.last, y, zf, r.complex, 0,
                                         &block.result),
                  r.code)
            << r.name;
        EXPECT_EQ(block.result, nullptr) << r.name;
    }
    EXPECT_EQ(y[0], y0);
    EXPECT_EQ(zf[0], zf0);

    // A refusal of the module keeps its report in the slot's result (ZF's
    // columns may have been written by then: the buffer holds them).
    ops[5] = wide.get();  // 2 states per channel, A has 1 column
    double zfWide[6];
    EXPECT_EQ(pilquayCallColumnsInto(module, 6, ops, 0, 3, y, zfWide, 0, 0, &block.result), 1);
    ASSERT_NE(block.result, nullptr);
    EXPECT_STREQ(vhCallErrorMessage(block.result),
                 "pilquay: length(zi) must be equal to the number of columns of A.");
    vhCallReleaseAt(&block.result);
    EXPECT_EQ(vhLiveArrayCount(), before);
    vhModuleUnload(module);
}

// A real X in C order, filtered tile by tile from the caller's layout: the
// bits of one call on the Fortran copy, for blocks of one tile, of several
// with a short last one, of no samples, and a refusal that writes nothing.
TEST(TiledColumnCalls, GiveTheBitsOfOneCall) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    Array a = realArray({2, 2}, {0.5, -0.25, 0.125, 0.75}), b = realArray({2, 1}, {1, -0.0});
    Array c = realArray({1, 2}, {2, -3}), d = scalar(0.25);
    struct Case {
        std::int64_t rows, cols, first, last;
    };
    for (const Case& k : {Case{0, 3, 0, 3}, Case{1, 3, 1, 2}, Case{100, 5, 0, 5},
                          Case{20000, 5, 1, 4}, Case{13000, 9, 0, 9}}) {
        SCOPED_TRACE(::testing::Message() << k.rows << " x " << k.cols << " [" << k.first
                                          << ", " << k.last << ")");
        std::vector<double> cOrder(static_cast<std::size_t>(k.rows * k.cols)), fOrder(cOrder.size());
        for (std::int64_t i = 0; i < k.rows; ++i)
            for (std::int64_t j = 0; j < k.cols; ++j) {
                const double v = (i * 7 + j * 13) % 11 == 0 ? -0.0 : std::sin(double(i + 3 * j));
                cOrder[static_cast<std::size_t>(i * k.cols + j)] = v;
                fOrder[static_cast<std::size_t>(j * k.rows + i)] = v;
            }
        std::vector<double> ziValues;
        for (std::int64_t v = 0; v < 2 * k.cols; ++v) ziValues.push_back(0.5 - v);
        Array x = realArray({k.rows, k.cols}, fOrder), zi = realArray({2, k.cols}, ziValues);
        const std::int64_t w = k.last - k.first;
        std::vector<double> ziBlock(ziValues.begin() + 2 * k.first, ziValues.begin() + 2 * k.last);
        std::vector<double> xBlock(fOrder.begin() + k.first * k.rows, fOrder.begin() + k.last * k.rows);
        Array xb = realArray({k.rows, w}, xBlock), zb = realArray({2, w}, ziBlock);
        minihost::RecordedOutcome whole = callModule(2, {a.get(), b.get(), c.get(), d.get(), xb.get(), zb.get()});
        ASSERT_FALSE(whole.failed) << whole.message;

        const kaArray* ops[6] = {a.get(), b.get(), c.get(), d.get(), nullptr, zi.get()};
        std::vector<double> y(cOrder.size(), -1.0), zf(ziValues.size(), -1.0);
        Call block;
        ASSERT_EQ(pilquayCallTiledColumnsInto(module, 6, ops, cOrder.data(), k.rows,
                                              k.cols * 8, 8, k.first, k.last, y.data(), zf.data(),
                                              0, &block.result),
                  0);
        EXPECT_TRUE(sameBits(std::vector<double>(y.begin() + k.first * k.rows,
                                                 y.begin() + k.last * k.rows),
                             realPart(whole.results[0])));
        EXPECT_TRUE(sameBits(std::vector<double>(zf.begin() + 2 * k.first, zf.begin() + 2 * k.last),
                             realPart(whole.results[1])));
        EXPECT_TRUE(std::all_of(y.begin(), y.begin() + k.first * k.rows,
                                [](double v) { return v == -1.0; }));
        for (kaArray* r : whole.results) vhArrayDestroy(r);
        // Columns beyond ZI's are refused before anything is written.
        EXPECT_EQ(pilquayCallTiledColumnsInto(module, 6, ops, cOrder.data(), k.rows, k.cols * 8, 8,
                                              0, k.cols + 1, y.data(), zf.data(), 0, &block.result),
                  2);
    }
    vhModuleUnload(module);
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
    // Some target groups channels, so a call of a few states does.
    for (int complex : {0, 1}) {
        EXPECT_GE(pilquayColumnGroupWidth(2, complex), 2);
        EXPECT_EQ(pilquayColumnGroupWidth(0, complex), 1);
        EXPECT_EQ(pilquayColumnGroupWidth(kMaxGroupedStates + 1, complex), 1);
    }
}

}  // namespace
