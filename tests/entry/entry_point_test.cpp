// The entry point on the real path: count tests, survey, result slots.
#include <cmath>

#include "arrays.h"

using namespace testing_support;

namespace {

// Errors from the operand count, output count and column checks carry this identifier. A shape
// error found later has a different first part, as ZeroRowsStillRunTheChecks expects, so the two
// cannot share one constant.
const char* const kEntryId = "quensel:dorvane:VokErr";

// A one-state system: A = 0.5, B = 1, C = 1, D = 2.
struct OneState {
    // Several tests use X = {1, 0} with an initial state of 1: y = 1 + 2 * 1 = 3, the state
    // becomes 0.5 * 1 + 1 = 1.5, then y = 1.5 and the final state is 0.75. These values are exact
    // in binary, so they can be compared without a tolerance.
    Array A = scalar(0.5), B = scalar(1), C = scalar(1), D = scalar(2);
    // The list holds bare pointers in operand order and keeps nothing alive, so this object and
    // the caller's X and ZI must outlast the call.
    std::vector<const kaArray*> with(const kaArray* X, const kaArray* ZI) const {
        return {A.get(), B.get(), C.get(), D.get(), X, ZI};
    }
};

// Some cases break more than one rule, and the expected message tells which check runs first:
// operand count, then output count, then the column match. Three outputs with the two-column ZI2
// against the one-column X report only the output count.
TEST(EntryPoint, CountAndColumnErrorsInTheirOrder) {
    OneState s;
    Array X = realArray({2, 1}, {1, 0}), ZI = realArray({1, 1}, {1}), ZI2 = realArray({1, 2}, {1, 1});
    auto five = s.with(X.get(), ZI.get());
    five.pop_back();
    struct Case {
        std::int32_t outputs;
        std::vector<const kaArray*> operands;
        const char* message;
    } cases[] = {
        {2, five, "Incorrect number of inputs."},
        {3, five, "Incorrect number of inputs."},  // only the first error shows
        {3, s.with(X.get(), ZI.get()), "Too many outputs."},
        {3, s.with(X.get(), ZI2.get()), "Too many outputs."},
        {2, s.with(X.get(), ZI2.get()), "Dimensions of X and ZI must match."},
    };
    for (const Case& c : cases) {
        Results r(callModule(c.outputs, c.operands));
        ASSERT_TRUE(r.outcome.failed) << c.message;
        EXPECT_EQ(r.outcome.identifier, kEntryId);
        EXPECT_EQ(r.outcome.message, c.message);
        EXPECT_EQ(r.outcome.arraysReclaimed, 0u);  // nothing was created
    }
}

TEST(EntryPoint, SevenOperandsAreAcceptedAndTheExtraIgnored) {
    OneState s;
    Array X = realArray({2, 1}, {1, 0}), ZI = scalar(1), extra = scalar(99);
    auto operands = s.with(X.get(), ZI.get());
    // The expected values are those of the six-operand call, so a 99 that entered the computation
    // would show.
    operands.push_back(extra.get());
    Results r(callModule(2, operands));
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    EXPECT_TRUE(sameBits(realPart(r[0]), {3, 1.5}));
    EXPECT_TRUE(sameBits(realPart(r[1]), {0.75}));
}

TEST(EntryPoint, FewerOutputsStoreOnlyIntoExistingSlots) {
    OneState s;
    Array X = realArray({2, 1}, {1, 0}), ZI = scalar(1);
    // Y comes back even when no output is requested, so both passes expect exactly one result.
    for (std::int32_t outputs : {0, 1}) {
        Results r(callModule(outputs, s.with(X.get(), ZI.get())));
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        ASSERT_EQ(r.outcome.results.size(), 1u);
        EXPECT_TRUE(sameBits(realPart(r[0]), {3, 1.5}));
        EXPECT_EQ(r.outcome.arraysReclaimed, 1u);  // ZF, which had no slot
    }
}

TEST(EntryPoint, NDimensionalXIsColumnsOfChannels) {
    // 2 x 2 x 3: six channels of two samples; ZI 1 x 6 keeps its extents.
    OneState s;
    std::vector<double> x(12), zi(6);
    for (int i = 0; i < 12; ++i) x[i] = i;
    for (int i = 0; i < 6; ++i) zi[i] = -i;
    Array X = realArray({2, 2, 3}, x), ZI = realArray({1, 6}, zi);
    Results r(callModule(2, s.with(X.get(), ZI.get())));
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    EXPECT_EQ(extents(r[0]), (std::vector<std::int64_t>{2, 2, 3}));
    EXPECT_EQ(extents(r[1]), (std::vector<std::int64_t>{1, 6}));
    std::vector<double> y(12), z(6);
    for (int c = 0; c < 6; ++c) {
        double state = zi[c];
        for (int k = 0; k < 2; ++k) {
            // Storage is column by column with two samples per column, so channel c starts at 2 *
            // c whatever the split of the trailing extents 2 x 3.
            const double xk = x[2 * c + k];
            // The output uses the state from before this sample, so this line must stay ahead of
            // the update. The zeros and the grouping fix the order of the additions, which matters
            // for an exact comparison. Channel 1 starts at -1 with samples 2 and 3: y = 3, state
            // 1.5, y = 7.5, final state 3.75.
            y[2 * c + k] = (0.0 + 1.0 * state) + 2.0 * xk;
            state = (0.5 * state + 0.0) + (1.0 * xk + 0.0);
        }
        z[c] = state;
    }
    EXPECT_TRUE(sameBits(realPart(r[0]), y));
    EXPECT_TRUE(sameBits(realPart(r[1]), z));
}

TEST(EntryPoint, ZiKeepsItsOwnExtentsOnTheRealPath) {
    // Two states for each of 2 x 2 channels, ZI given as 2 x 2 x 2.
    Array A = realArray({2, 2}, {0, 0, 1, 0}), B = realArray({2, 1}, {0, 1}),
          C = realArray({1, 2}, {1, 0}), D = scalar(0);
    // This system is a two-sample delay: y is the first state, the second state moves up and x
    // enters as the second. With one sample per channel, channel 0 goes from (1, 2) to (2, 1) and
    // outputs 1. The eight values of ZI are read as four columns of two.
    Array X = realArray({1, 4}, {1, 2, 3, 4}), ZI = realArray({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    Results r(callModule(2, {A.get(), B.get(), C.get(), D.get(), X.get(), ZI.get()}));
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    EXPECT_EQ(extents(r[1]), (std::vector<std::int64_t>{2, 2, 2}));
    EXPECT_TRUE(sameBits(realPart(r[0]), {1, 3, 5, 7}));
    EXPECT_TRUE(sameBits(realPart(r[1]), {2, 1, 4, 2, 6, 3, 8, 4}));
}

TEST(EntryPoint, ZeroColumnsRunNoCheck) {
    // A, B, C, D of wrong shapes: no kernel runs, so nothing is reported.
    Array A = realArray({2, 3}, std::vector<double>(6, 1)), B = scalar(1), C = scalar(1),
          D = realArray({1, 2}, {1, 1});
    // Zero columns on both sides satisfy the column match, even though ZI's five rows fit no
    // operand here. The outputs still take their extents from X and ZI.
    Array X = realArray({4, 0}, {}), ZI = realArray({5, 0}, {});
    Results r(callModule(2, {A.get(), B.get(), C.get(), D.get(), X.get(), ZI.get()}));
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    EXPECT_EQ(extents(r[0]), (std::vector<std::int64_t>{4, 0}));
    EXPECT_EQ(extents(r[1]), (std::vector<std::int64_t>{5, 0}));
    EXPECT_FALSE(vhArrayIsComplex(r[0]));
}

TEST(EntryPoint, ZeroRowsStillRunTheChecks) {
    OneState s;
    // Without samples the state never advances, so each channel's final state is its initial one.
    Array X = realArray({0, 3}, {}), ZI = realArray({1, 3}, {4, 5, 6});
    Results ok(callModule(2, s.with(X.get(), ZI.get())));
    ASSERT_FALSE(ok.outcome.failed) << ok.outcome.message;
    EXPECT_EQ(extents(ok[0]), (std::vector<std::int64_t>{0, 3}));
    EXPECT_TRUE(sameBits(realPart(ok[1]), {4, 5, 6}));

    // Three columns still match X, so the call gets past the column check and fails on two rows of
    // ZI against the single column of A.
    Array ZI2 = realArray({2, 3}, {1, 2, 3, 4, 5, 6});
    Results bad(callModule(2, s.with(X.get(), ZI2.get())));
    ASSERT_TRUE(bad.outcome.failed);
    EXPECT_EQ(bad.outcome.identifier, "vantor:dorvane:VokErr");
    EXPECT_EQ(bad.outcome.message, "pilquay: length(zi) must be equal to the number of columns of A.");
}

TEST(EntryPoint, ShapeErrorLeavesYAndZfInTheirSlotsForTheHostToReclaim) {
    Array A = realArray({2, 2}, {1, 0, 0, 1}), B = scalar(1), C = realArray({1, 2}, {1, 1}),
          D = scalar(0);
    // Two rows in ZI agree with the 2 x 2 A, which leaves the one-row B as the first mismatch.
    Array X = realArray({3, 1}, {1, 2, 3}), ZI = realArray({2, 1}, {0, 0});
    Results r(callModule(2, {A.get(), B.get(), C.get(), D.get(), X.get(), ZI.get()}));
    ASSERT_TRUE(r.outcome.failed);
    EXPECT_EQ(r.outcome.message, "pilquay: A and B must have the same number of rows.");
    // The report must be the last event, and its slots show what was stored at that moment. Both
    // being filled means that Y and ZF existed before the shape checks ran, hence two reclaimed
    // arrays where the count errors leave none.
    const minihost::Event& report = r.outcome.events.back();
    EXPECT_EQ(report.kind, minihost::Event::ErrorReport);
    EXPECT_NE(report.slots[0], nullptr);
    EXPECT_NE(report.slots[1], nullptr);
    EXPECT_EQ(r.outcome.arraysReclaimed, 2u);
}

TEST(EntryPoint, FlagWithoutImaginaryBlockCountsAsReal) {
    OneState s;
    Array X = complexArray({2, 1}, {1, 0}, {5, 5});
    // With the imaginary 5s gone, the call must take the real path and give the same values as a
    // plain real X.
    vhArrayDropImagBlock(X.get());
    Array ZI = scalar(1);
    Results r(callModule(2, s.with(X.get(), ZI.get())));
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    EXPECT_FALSE(vhArrayIsComplex(r[0]));
    EXPECT_TRUE(sameBits(realPart(r[0]), {3, 1.5}));
}

TEST(EntryPoint, RowVectorIsChannelsOfOneSample) {
    OneState s;
    // Each column is its own channel, so no state passes from one value to the next: y = 0 + 2, 1
    // + 4 and -0.0 + 6, with final states 1, 0.5 + 2 and 3.
    Array X = realArray({1, 3}, {1, 2, 3}), ZI = realArray({1, 3}, {0, 1, -0.0});
    Results r(callModule(2, s.with(X.get(), ZI.get())));
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    EXPECT_TRUE(sameBits(realPart(r[0]), {2, 5, 6}));
    EXPECT_TRUE(sameBits(realPart(r[1]), {1, 2.5, 3}));
}

TEST(EntryPoint, OperandsAreNeverWritten) {
    OneState s;
    Array X = realArray({2, 1}, {1, 0}), ZI = scalar(1);
    Results r(callModule(2, s.with(X.get(), ZI.get())));
    // Y would be {3, 1.5} and ZF 0.75, so a result computed in place over X or ZI would change
    // these values.
    EXPECT_TRUE(sameBits(realPart(X.get()), {1, 0}));
    EXPECT_TRUE(sameBits(realPart(ZI.get()), {1}));
}

}  // namespace
