// The planner alone (engine/call_plan.h): requests of given extents, strides
// and complexities against the blocks, tiles and threads they are cut into.
// No module and no element: the views point at one buffer never read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_plan.h"

namespace {

using engine::Plan;
using engine::PlanRequest;

alignas(16) double nowhere[2];

// A rows x channels view (a vector where channels is 0 extents) of the
// given layout: Fortran, C, or Fortran with its rows reversed (negative
// row stride) or its channels reversed.
enum Layout { kF, kC, kRowsReversed, kChannelsReversed };

struct Shape {
    std::vector<std::int64_t> dims, strides;
    pilquayView view(bool complex) {
        return pilquayView{nowhere, complex ? 1 : 0, static_cast<std::int32_t>(dims.size()),
                           dims.data(), strides.data()};
    }
};

Shape shapeOf(std::vector<std::int64_t> dims, Layout layout, bool complex) {
    const std::int64_t unit = complex ? 16 : 8;
    Shape s{dims, std::vector<std::int64_t>(dims.size())};
    std::int64_t step = unit;
    if (layout == kC) {
        for (std::size_t d = dims.size(); d-- > 0;) s.strides[d] = step, step *= dims[d];
    } else {
        for (std::size_t d = 0; d < dims.size(); ++d) s.strides[d] = step, step *= dims[d];
    }
    if (layout == kRowsReversed) s.strides[0] = -s.strides[0];
    if (layout == kChannelsReversed && dims.size() > 1) s.strides[1] = -s.strides[1];
    return s;
}

struct Case {
    const char* name;
    std::vector<std::int64_t> x, zi;  // extents: samples or states first
    Layout layout;
    bool systemComplex, xComplex, ziComplex;
    std::int32_t threads, cores, groupWidth;
    // The plan.
    bool whole, probe, lendColumns;
    std::int64_t blockWidth, tileRows;
    std::int32_t planThreads;
};

Plan planOf(const Case& c, bool* planned) {
    const bool any = c.systemComplex || c.xComplex || c.ziComplex;
    Shape x = shapeOf(c.x, c.layout, c.xComplex), y = shapeOf(c.x, c.layout, any);
    Shape zi = shapeOf(c.zi, kF, c.ziComplex), zf = shapeOf(c.zi, kF, any);
    PlanRequest request;
    request.x = x.view(c.xComplex), request.y = y.view(any);
    request.zi = zi.view(c.ziComplex), request.zf = zf.view(any);
    request.systemComplex = c.systemComplex;
    request.threads = c.threads, request.cores = c.cores, request.groupWidth = c.groupWidth;
    Plan plan;
    *planned = engine::planCall(request, &plan);
    return plan;
}

constexpr std::int64_t k2to31 = std::int64_t(1) << 31;

TEST(CallPlan, CutsEachRequestAsItsTableSays) {
    const std::vector<Case> cases = {
        // Real Fortran columns are lent whole: up to four blocks a thread,
        // each of whole groups where a thread's share holds one.
        {"64 x 1e5 F, 1 thread", {100000, 64}, {1, 64}, kF, false, false, false, 1, 1, 4,
         false, true, true, 16, 100000, 1},
        {"64 x 1e5 F, 4 threads", {100000, 64}, {1, 64}, kF, false, false, false, 4, 4, 4,
         false, true, true, 4, 100000, 4},
        {"64 x 1e5 F, n = 4 (whole groups)", {100000, 64}, {4, 64}, kF, false, false, false, 4, 4, 4,
         false, true, true, 4, 100000, 4},
        {"threads 0: as many as the cores", {100000, 64}, {1, 64}, kF, false, false, false, 0, 2, 4,
         false, true, true, 8, 100000, 2},
        // Across the rows of a C-order X: a block holds whole cache lines
        // of each row, 64 channels on one thread, 8 on several.
        {"64 x 1e5 C, 1 thread", {100000, 64}, {1, 64}, kC, false, false, false, 1, 1, 4,
         false, true, false, 64, 504, 1},
        {"64 x 1e5 C, 4 threads", {100000, 64}, {1, 64}, kC, false, false, false, 4, 4, 4,
         false, true, false, 8, 4088, 4},
        {"C, one channel a group", {100000, 64}, {1, 64}, kC, false, false, false, 1, 1, 1,
         false, true, false, 64, 504, 1},
        // Reversed rows are read across the rows too; reversed channels
        // with rows side by side take the plain 16 channels a tile.
        {"rows reversed", {100000, 64}, {1, 64}, kRowsReversed, false, false, false, 1, 1, 4,
         false, true, false, 64, 504, 1},
        {"channels reversed", {100000, 64}, {1, 64}, kChannelsReversed, false, false, false, 1, 1, 4,
         false, true, false, 16, 2040, 1},
        // Complex: tiles of half the samples; a complex system alone makes
        // the call complex.
        {"complex X, F", {100000, 64}, {2, 64}, kF, false, true, false, 1, 1, 4,
         false, true, false, 16, 1016, 1},
        {"complex system, real X, F", {100000, 64}, {2, 64}, kF, true, false, false, 1, 1, 4,
         false, true, false, 16, 1016, 1},
        {"complex ZI, C", {100000, 64}, {2, 64}, kC, false, false, true, 1, 1, 4,
         false, true, false, 64, 248, 1},
        // Small calls stay on the calling thread in one block, whatever
        // they ask.
        {"small call on 8 threads", {1000, 64}, {1, 64}, kF, false, false, false, 8, 8, 4,
         false, false, true, 64, 1000, 1},
        // One channel: one block, one tile, no probe.
        {"one channel (a vector)", {1000000}, {1}, kF, false, false, false, 0, 4, 4,
         false, false, true, 1, 1000000, 1},
        {"one channel, C, a group's block", {1000000, 1}, {3, 1}, kC, false, false, false, 1, 1, 4,
         false, false, true, 4, 1000000, 1},
        // No samples: one empty tile a block. No channels: a probe and no
        // block at all.
        {"no samples", {0, 5}, {2, 5}, kF, false, false, false, 1, 1, 4,
         false, false, true, 5, 1, 1},
        {"no channels", {7, 0}, {2, 0}, kC, false, false, false, 1, 1, 4,
         false, true, false, 8, 7, 1},
        // Further extents are channels too; the probe checks them.
        {"3-d X", {1000, 4, 3}, {1, 4, 3}, kF, false, false, false, 1, 1, 4,
         false, true, true, 12, 1000, 1},
        // Counts beyond 32 bits, or ZI's channels not X's: one whole call.
        {"rows beyond 32 bits", {k2to31, 1}, {1, 1}, kF, false, false, false, 1, 1, 4,
         true, false, false, 0, 0, 1},
        {"samples beyond 32 bits", {std::int64_t(1) << 16, std::int64_t(1) << 16}, {1, 65536}, kC,
         false, false, false, 1, 1, 4, true, false, false, 0, 0, 1},
        {"states beyond 32 bits", {10, 2}, {k2to31 / 2, 2}, kF, false, false, false, 1, 1, 4,
         true, false, false, 0, 0, 1},
        {"ZI's channels not X's", {10, 4}, {2, 3}, kF, false, false, false, 1, 1, 4,
         true, false, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool planned = false;
        const Plan p = planOf(c, &planned);
        ASSERT_TRUE(planned);
        EXPECT_EQ(p.whole, c.whole);
        if (c.whole) continue;
        EXPECT_EQ(p.probe, c.probe);
        EXPECT_EQ(p.lendColumns, c.lendColumns);
        EXPECT_EQ(p.blockWidth, c.blockWidth);
        EXPECT_EQ(p.tileRows, c.tileRows);
        EXPECT_EQ(p.threads, c.planThreads);
    }
}

// Every plan covers its columns with whole groups and its rows with tiles,
// on no more threads than asked or there are, for every width and count.
TEST(CallPlan, BlocksHoldWholeGroupsAndCoverTheCall) {
    for (Layout layout : {kF, kC, kRowsReversed})
        for (std::int32_t width : {1, 2, 4, 8})
            for (std::int64_t cols : {1, 3, 8, 19, 64, 200})
                for (std::int64_t states : {0, 1, 2, 5})
                    for (std::int32_t threads : {1, 3, 6}) {
                        const Case c{"", {400000 / cols, cols}, {states, cols}, layout, false, false, false,
                                     threads, 6, width, false, false, false, 0, 0, 0};
                        SCOPED_TRACE(::testing::Message() << layout << " w=" << width << " cols=" << cols
                                                          << " n=" << states << " t=" << threads);
                        bool planned = false;
                        const Plan p = planOf(c, &planned);
                        ASSERT_TRUE(planned);
                        ASSERT_FALSE(p.whole);
                        EXPECT_LE(p.threads, threads);
                        EXPECT_GE(p.threads, 1);
                        EXPECT_LE(p.threads, p.blockCount());
                        // Whole groups a block, except spread lent channels
                        // of at most two states.
                        if (!(p.lendColumns && states <= engine::kSpreadMaxStates)) {
                            EXPECT_EQ(p.blockWidth % width, 0);
                        }
                        EXPECT_GE(p.blockCount() * p.blockWidth, cols);
                        EXPECT_LT((p.blockCount() - 1) * p.blockWidth, cols);
                        EXPECT_GE(p.tilesPerBlock() * p.tileRows, p.rows);
                        if (p.lendColumns) {
                            EXPECT_EQ(p.tilesPerBlock(), 1);
                        }
                    }
}

// Views that do not fit each other are no plan.
TEST(CallPlan, RefusesViewsThatDoNotFit) {
    Shape x = shapeOf({10, 4}, kF, false), zi = shapeOf({2, 4}, kF, false);
    Shape wrongY = shapeOf({10, 5}, kF, false), wrongZf = shapeOf({3, 4}, kF, false);
    Shape threeD = shapeOf({10, 4, 1}, kF, false);
    auto request = [&](pilquayView xv, pilquayView yv, pilquayView ziv, pilquayView zfv, bool sys) {
        PlanRequest r;
        r.x = xv, r.y = yv, r.zi = ziv, r.zf = zfv, r.systemComplex = sys, r.threads = 1, r.groupWidth = 4;
        Plan p;
        return engine::planCall(r, &p);
    };
    EXPECT_TRUE(request(x.view(false), x.view(false), zi.view(false), zi.view(false), false));
    EXPECT_FALSE(request(x.view(false), wrongY.view(false), zi.view(false), zi.view(false), false));
    EXPECT_FALSE(request(x.view(false), x.view(false), zi.view(false), wrongZf.view(false), false));
    EXPECT_FALSE(request(x.view(false), threeD.view(false), zi.view(false), zi.view(false), false));
    // Results of the call's complexity: complex with a complex system.
    EXPECT_FALSE(request(x.view(false), x.view(false), zi.view(false), zi.view(false), true));
    EXPECT_FALSE(request(x.view(false), x.view(true), zi.view(false), zi.view(false), false));
    EXPECT_TRUE(request(x.view(false), x.view(true), zi.view(false), zi.view(true), true));
    // No data for a view with elements; a negative extent.
    pilquayView none = x.view(false);
    none.data = nullptr;
    EXPECT_FALSE(request(none, x.view(false), zi.view(false), zi.view(false), false));
    Shape negative = shapeOf({-1, 4}, kF, false);
    EXPECT_FALSE(request(negative.view(false), negative.view(false), zi.view(false), zi.view(false), false));
}

}  // namespace
