// The result slots for every number of results on every path, and calls after
// errors of every kind: the module keeps nothing from a call, so the next call
// gives what a first call gives, in process and through the loaded module.
#include <functional>

#include "hardening_support.h"

using namespace hardening;
using namespace testing_support;

namespace {

TEST(ResultSlots, OnlyTheSlotsTheHostGivesAreFilled) {
    // The host gives max(outputCount, 1) slots and guards the ones after
    // them: a store past the list would fail the call as a module fault.
    for (const Path& path : allPaths()) {
        Operands ops = operandsFor(path, oneState());
        for (std::int32_t outputs : {0, 1, 2}) {
            SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(outputs) + " outputs");
            Array badC = realArray({1, 2}, {1, 1});
            LiveCounts before;
            minihost::RecordedOutcome o = callModule(outputs, ops.list());
            ASSERT_FALSE(o.failed) << o.identifier << ": " << o.message;
            ASSERT_EQ(o.results.size(), outputs == 2 ? 2u : 1u);
            EXPECT_EQ(describe(o.results[0]),
                      std::string(isComplexPath(path) ? "complex" : "real") + " 3 2");
            if (outputs == 2) {
                EXPECT_EQ(describe(o.results[1]),
                          std::string(isComplexPath(path) ? "complex" : "real") + " 1 2");
            }
            EXPECT_EQ(o.arraysReclaimed, outputs == 2 ? 0u : 1u);  // a ZF without a slot
            EXPECT_EQ(o.blocksReclaimed, 0u);
            release(o);
            EXPECT_TRUE(before.unchanged());

            // A failing call with the same slots: only the module's own report.
            std::vector<const kaArray*> list = ops.list();
            list[2] = badC.get();
            minihost::RecordedOutcome bad = callModule(outputs, list);
            ASSERT_TRUE(bad.failed);
            EXPECT_EQ(bad.identifier, "vantor:dorvane:VokErr");
            EXPECT_TRUE(before.unchanged());
        }
    }
}

using Call = std::function<minihost::RecordedOutcome(std::int32_t, const std::vector<const kaArray*>&)>;

// Runs every kind of failing call between copies of one good call, and
// expects every copy to equal the first.
void expectErrorsLeaveNoTrace(const Call& call) {
    for (const Path& path : allPaths()) {
        SCOPED_TRACE(path.name);
        Operands ops = operandsFor(path, twoStates());
        const std::vector<const kaArray*> good = ops.list();
        minihost::RecordedOutcome first = call(2, good);
        ASSERT_FALSE(first.failed) << first.message;
        const Snapshot fresh = snapshot(first);
        release(first);

        Array single = anyArray(kaSINGLE_CLASS, false, {4, 1});
        Array huge = anyArray(kaDOUBLE_CLASS, false, {0, std::int64_t(1) << 32});
        Array wideZI = realArray({2, 2}, {1, 2, 3, 4});
        Array badA = realArray({2, 3}, std::vector<double>(6, 1));
        Array noColumnB = realArray({2, 0}, {});
        auto with = [&](int position, const kaArray* a) {
            std::vector<const kaArray*> list = good;
            list[position] = a;
            return list;
        };
        struct Failing {
            const char* name;
            std::int32_t outputs;
            std::vector<const kaArray*> operands;
            long failAllocationAt;
        } failing[] = {
            {"five operands", 2, {good.begin(), good.begin() + 5}, 0},
            {"three outputs", 3, good, 0},
            {"columns of X and ZI", 2, with(5, wideZI.get()), 0},
            {"a single X", 2, with(4, single.get()), 0},
            {"a huge ZI", 2, with(5, huge.get()), 0},
            {"A not square", 2, with(0, badA.get()), 0},
            {"B without columns", 2, with(1, noColumnB.get()), 0},
            {"first host allocation", 2, good, 1},
            {"second host allocation", 2, good, 2},
        };
        LiveCounts before;
        for (const Failing& f : failing) {
            SCOPED_TRACE(f.name);
            minihost::settings().failAllocationAt = f.failAllocationAt;
            minihost::RecordedOutcome bad = call(f.outputs, f.operands);
            minihost::settings().failAllocationAt = 0;
            ASSERT_TRUE(bad.failed);
            EXPECT_TRUE(before.unchanged());

            minihost::RecordedOutcome again = call(2, good);
            ASSERT_FALSE(again.failed) << again.message;
            EXPECT_TRUE(sameSnapshot(snapshot(again), fresh));
            release(again);
            EXPECT_TRUE(before.unchanged());
        }
        // Operands are never written, whatever became of the calls.
        Operands untouched = operandsFor(path, twoStates());
        const std::vector<const kaArray*> originals = untouched.list();
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(sameBits(realPart(good[i]), realPart(originals[i])));
            EXPECT_TRUE(sameBits(imagPart(good[i]), imagPart(originals[i])));
        }
    }
}

TEST(AfterErrors, NextCallInProcessIsAsFresh) { expectErrorsLeaveNoTrace(callModule); }

TEST(AfterErrors, NextCallThroughTheLoadedModuleIsAsFresh) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    expectErrorsLeaveNoTrace([module](std::int32_t outputs, const std::vector<const kaArray*>& ops) {
        vhCallResult* r = vhCall(module, outputs, static_cast<std::int32_t>(ops.size()), ops.data());
        minihost::RecordedOutcome o;
        o.failed = vhCallFailed(r) != 0;
        o.identifier = minihost::ReportText::copy(vhCallErrorId(r));
        o.message = minihost::ReportText::copy(vhCallErrorMessage(r));
        for (std::int32_t i = 0; i < vhCallResultCount(r); ++i) o.results.push_back(vhCallTakeResult(r, i));
        vhCallRelease(r);
        return o;
    });
    vhModuleUnload(module);
}

}  // namespace
