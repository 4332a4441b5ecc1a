// Results placed in caller buffers: which array takes which placement, what
// falls back to the host's own blocks, and what a failed request leaves.
#include <limits>

#include "arrays.h"

using namespace testing_support;

namespace {

constexpr std::uint64_t kSentinel = 0x7ff4dead0000beefull;  // a signalling NaN

// A caller buffer of `count` doubles, every one the sentinel.
std::vector<double> sentinelBuffer(std::size_t count) {
    return std::vector<double>(count, fromBits(kSentinel));
}

std::size_t sentinelsLeft(const std::vector<double>& buffer) {
    std::size_t n = 0;
    for (double v : buffer) n += bits(v) == kSentinel;
    return n;
}

vhPlacement realPlacement(const std::vector<std::int64_t>& dims, std::vector<double>& buffer,
                          std::int64_t capacity) {
    return vhPlacement{kaDOUBLE_CLASS, 0, static_cast<std::int32_t>(dims.size()), dims.data(),
                       buffer.data(), nullptr, capacity, 0};
}

struct LiveCounts {
    std::size_t arrays = minihost::liveArrays(), blocks = minihost::liveBlocks();
    void expectUnchanged() const {
        EXPECT_EQ(minihost::liveArrays(), arrays);
        EXPECT_EQ(minihost::liveBlocks(), blocks);
    }
};

TEST(ResultPlacement, MatchingArraysLiveInTheCallerBuffers) {
    const std::vector<std::int64_t> yDims{3, 2}, zDims{2, 2};
    std::vector<double> y = sentinelBuffer(6), zf = sentinelBuffer(4), re = sentinelBuffer(4),
                        im = sentinelBuffer(4);
    Array zi = realArray({2, 2}, {1, -0.0, 3, 4});
    const vhPlacement placements[3] = {
        realPlacement(yDims, y, 6), realPlacement(zDims, zf, 4),
        {kaDOUBLE_CLASS, 1, 2, zDims.data(), re.data(), im.data(), 4, 0}};
    ASSERT_EQ(vhPlaceResults(3, placements), 0) << vhLastError();
    LiveCounts before;
    minihost::RecordedOutcome o = minihost::recordRequest(3, [&](kaArray** slots) {
        slots[0] = kaCreateDoubleMatrix(3, 2, kaREAL);
        static_cast<double*>(kaGetRealData(slots[0]))[5] = 7.0;
        slots[1] = kaDuplicateArray(zi.get());
        slots[2] = kaCreateDoubleMatrix(2, 2, kaCOMPLEX);
    });
    ASSERT_FALSE(o.failed) << o.message;
    EXPECT_EQ(vhArrayRealData(o.results[0]), y.data());
    EXPECT_EQ(vhArrayRealData(o.results[1]), zf.data());
    EXPECT_EQ(vhArrayRealData(o.results[2]), re.data());
    EXPECT_EQ(vhArrayImagData(o.results[2]), im.data());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vhArrayPlacement(o.results[i]), i);
    // Zero-filled as a created array is, the duplicate a copy of its source.
    EXPECT_TRUE(sameBits(y, {0, 0, 0, 0, 0, 7}));
    EXPECT_TRUE(sameBits(zf, {1, -0.0, 3, 4}));
    EXPECT_TRUE(sameBits(re, {0, 0, 0, 0}));
    EXPECT_TRUE(sameBits(im, {0, 0, 0, 0}));
    // Destroying them leaves the caller's buffers alone (a sanitizer build
    // would see a free of them).
    for (kaArray* a : o.results) vhArrayDestroy(a);
    before.expectUnchanged();
    EXPECT_TRUE(sameBits(y, {0, 0, 0, 0, 0, 7}));
}

// The placement must match the array exactly; otherwise the array gets
// blocks of the host's own, the caller's buffer is not written, and the
// placement lapses (the next array is offered the next placement).
TEST(ResultPlacement, MismatchesFallBackToHostBlocks) {
    struct Case {
        const char* name;
        std::int32_t classID, complexity;
        std::vector<std::int64_t> dims;
        std::int64_t capacity;
    };
    const Case cases[] = {
        {"other extents", kaDOUBLE_CLASS, 0, {2, 3}, 6},
        {"other class", kaSINGLE_CLASS, 0, {3, 2}, 6},
        {"complex placement, real array", kaDOUBLE_CLASS, 1, {3, 2}, 6},
        {"capacity one short", kaDOUBLE_CLASS, 0, {3, 2}, 5},
        {"capacity zero", kaDOUBLE_CLASS, 0, {3, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> buffer = sentinelBuffer(8), im = sentinelBuffer(8),
                            second = sentinelBuffer(8);
        const std::vector<std::int64_t> secondDims{3, 2};
        const vhPlacement placements[2] = {
            {c.classID, c.complexity, static_cast<std::int32_t>(c.dims.size()), c.dims.data(),
             buffer.data(), im.data(), c.capacity, 0},
            realPlacement(secondDims, second, 8)};
        ASSERT_EQ(vhPlaceResults(2, placements), 0) << vhLastError();
        minihost::RecordedOutcome o = minihost::recordRequest(2, [](kaArray** slots) {
            slots[0] = kaCreateDoubleMatrix(3, 2, kaREAL);
            static_cast<double*>(kaGetRealData(slots[0]))[0] = 1.0;
            slots[1] = kaCreateDoubleMatrix(3, 2, kaREAL);
        });
        ASSERT_FALSE(o.failed) << o.message;
        EXPECT_NE(vhArrayRealData(o.results[0]), buffer.data());
        EXPECT_EQ(vhArrayPlacement(o.results[0]), -1);
        EXPECT_TRUE(sameBits(realPart(o.results[0]), {1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(sentinelsLeft(buffer), 8u);
        EXPECT_EQ(sentinelsLeft(im), 8u);
        // The second array is offered the second placement, which fits.
        EXPECT_EQ(vhArrayRealData(o.results[1]), second.data());
        EXPECT_EQ(vhArrayPlacement(o.results[1]), 1);
        EXPECT_EQ(sentinelsLeft(second), 2u);  // six zeros, two elements beyond
        for (kaArray* a : o.results) vhArrayDestroy(a);
    }
}

// A placement serves one request: the request takes every pending
// placement when it starts, used or not, and vhPlacementClear drops them.
TEST(ResultPlacement, PlacementsServeOneRequestOnly) {
    const std::vector<std::int64_t> dims{2, 1};
    std::vector<double> buffer = sentinelBuffer(2);
    const vhPlacement placement = realPlacement(dims, buffer, 2);
    auto create = [](kaArray** slots) { slots[0] = kaCreateDoubleMatrix(2, 1, kaREAL); };
    auto nothing = [](kaArray**) {};

    ASSERT_EQ(vhPlaceResults(1, &placement), 0);
    minihost::RecordedOutcome first = minihost::recordRequest(1, create);
    minihost::RecordedOutcome second = minihost::recordRequest(1, create);
    EXPECT_EQ(vhArrayRealData(first.results[0]), buffer.data());
    EXPECT_NE(vhArrayRealData(second.results[0]), buffer.data());

    ASSERT_EQ(vhPlaceResults(1, &placement), 0);
    minihost::recordRequest(1, nothing);  // takes the placement without using it
    minihost::RecordedOutcome third = minihost::recordRequest(1, create);
    EXPECT_EQ(vhArrayPlacement(third.results[0]), -1);

    ASSERT_EQ(vhPlaceResults(1, &placement), 0);
    vhPlacementClear();
    minihost::RecordedOutcome fourth = minihost::recordRequest(1, create);
    EXPECT_EQ(vhArrayPlacement(fourth.results[0]), -1);

    // Arrays made outside a request never take a placement.
    ASSERT_EQ(vhPlaceResults(1, &placement), 0);
    Array outside = anyArray(kaDOUBLE_CLASS, false, {2, 1});
    EXPECT_EQ(vhArrayPlacement(outside.get()), -1);
    vhPlacementClear();

    for (auto* o : {&first, &second, &third, &fourth}) vhArrayDestroy(o->results[0]);
}

// A request that ends with an error, or runs out of memory creating a later
// array, reclaims its placed arrays without freeing the caller's buffer,
// which keeps what the module wrote into it.
TEST(ResultPlacement, FailedRequestsLeaveTheBufferToTheCaller) {
    const std::vector<std::int64_t> dims{4, 1};
    for (bool outOfMemory : {false, true}) {
        SCOPED_TRACE(outOfMemory ? "allocation fails" : "error report");
        std::vector<double> buffer = sentinelBuffer(4);
        const vhPlacement placement = realPlacement(dims, buffer, 4);
        ASSERT_EQ(vhPlaceResults(1, &placement), 0);
        LiveCounts before;
        minihost::settings().failAllocationAt = outOfMemory ? 2 : 0;
        minihost::RecordedOutcome o = minihost::recordRequest(2, [&](kaArray** slots) {
            slots[0] = kaCreateDoubleMatrix(4, 1, kaREAL);
            static_cast<double*>(kaGetRealData(slots[0]))[1] = 5.0;
            slots[1] = kaCreateDoubleMatrix(4, 1, kaREAL);
            vokErrMsgIdAndTxt("test:id", "stop here");
        });
        minihost::settings().failAllocationAt = 0;
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(o.identifier, outOfMemory ? "vokhost:outOfMemory" : "test:id");
        EXPECT_EQ(o.arraysReclaimed, outOfMemory ? 1u : 2u);
        before.expectUnchanged();
        EXPECT_TRUE(sameBits(buffer, {0, 5, 0, 0}));
    }
}

TEST(ResultPlacement, BadPlacementsAreRefusedWhole) {
    const std::vector<std::int64_t> dims{2, 2}, negative{-1, 2};
    std::vector<double> buffer = sentinelBuffer(4);
    const vhPlacement good = realPlacement(dims, buffer, 4);
    struct Case {
        const char* name;
        vhPlacement second;
    };
    const Case cases[] = {
        {"no block", {kaDOUBLE_CLASS, 0, 2, dims.data(), nullptr, nullptr, 4, 0}},
        {"complex without imaginary block",
         {kaDOUBLE_CLASS, 1, 2, dims.data(), buffer.data(), nullptr, 4, 0}},
        {"negative capacity", {kaDOUBLE_CLASS, 0, 2, dims.data(), buffer.data(), nullptr, -1, 0}},
        {"capacity past the address space",
         {kaDOUBLE_CLASS, 0, 2, dims.data(), buffer.data(), nullptr,
          std::numeric_limits<std::int64_t>::max(), 0}},
        {"negative extent", {kaDOUBLE_CLASS, 0, 2, negative.data(), buffer.data(), nullptr, 4, 0}},
        {"unknown class", {999, 0, 2, dims.data(), buffer.data(), nullptr, 4, 0}},
        {"missing extents", {kaDOUBLE_CLASS, 0, 2, nullptr, buffer.data(), nullptr, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vhPlacement placements[2] = {good, c.second};
        EXPECT_EQ(vhPlaceResults(1, &good), 0);
        EXPECT_EQ(vhPlaceResults(2, placements), 1);
        EXPECT_STRNE(vhLastError(), "");
        // Nothing is pending, not even the good placement.
        minihost::RecordedOutcome o = minihost::recordRequest(1, [](kaArray** slots) {
            slots[0] = kaCreateDoubleMatrix(2, 2, kaREAL);
        });
        EXPECT_EQ(vhArrayPlacement(o.results[0]), -1);
        vhArrayDestroy(o.results[0]);
    }
    EXPECT_EQ(vhPlaceResults(-1, nullptr), 1);
    EXPECT_EQ(sentinelsLeft(buffer), 4u);
}

// The module's own results through vhCall: Y and ZF in the caller's
// buffers, with the bits of a call without placements.
TEST(ResultPlacement, TheModuleFiltersIntoPlacedResults) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    Array a = realArray({1, 1}, {0.5}), b = scalar(1), c = scalar(2), d = scalar(-0.0);
    Array x = realArray({3, 2}, {1, 2, 3, -4, 5, -6}), zi = realArray({1, 2}, {0.25, -1});
    const std::vector<const kaArray*> operands{a.get(), b.get(), c.get(), d.get(), x.get(), zi.get()};
    vhCallResult* plain = vhCall(module, 2, 6, operands.data());
    ASSERT_FALSE(vhCallFailed(plain)) << vhCallErrorMessage(plain);

    const std::vector<std::int64_t> yDims{3, 2}, zDims{1, 2};
    std::vector<double> y = sentinelBuffer(6), zf = sentinelBuffer(2);
    const vhPlacement placements[2] = {realPlacement(yDims, y, 6), realPlacement(zDims, zf, 2)};
    ASSERT_EQ(vhPlaceResults(2, placements), 0);
    vhCallResult* placed = vhCall(module, 2, 6, operands.data());
    ASSERT_FALSE(vhCallFailed(placed)) << vhCallErrorMessage(placed);
    EXPECT_EQ(vhArrayRealData(vhCallResultArray(placed, 0)), y.data());
    EXPECT_EQ(vhArrayRealData(vhCallResultArray(placed, 1)), zf.data());
    EXPECT_TRUE(sameBits(y, realPart(vhCallResultArray(plain, 0))));
    EXPECT_TRUE(sameBits(zf, realPart(vhCallResultArray(plain, 1))));
    vhCallRelease(placed);
    vhCallRelease(plain);
    vhModuleUnload(module);
}

}  // namespace
