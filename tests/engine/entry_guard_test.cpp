// What the engine's C entries stand on: the pool carries a throw from any
// thread to the calling thread once every thread is out of the work, and
// stays usable, also after it could not be made or start a thread; the
// guard turns whatever was thrown into an outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failing_new.h"
#include "engine/entry_guard.h"
#include "engine/worker_pool.h"

namespace {

// Work of a call on the pool: every thread that runs it counts itself in
// and out, takes a while, and the ones `throws` picks throw.
struct Shared {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> inside{0}, ran{0}, helpers{0};
    bool (*throws)(bool onCaller);
    void operator()() {
        ++inside, ++ran;
        const bool onCaller = std::this_thread::get_id() == caller;
        if (!onCaller) ++helpers;
        std::this_thread::sleep_for(std::chrono::milliseconds(onCaller ? 1 : 30));
        --inside;
        if (throws(onCaller)) throw std::runtime_error(onCaller ? "caller" : "helper");
    }
};

// First in the suite, so that the pool is still to be made.
TEST(WorkerPool, APoolThatCannotBeMadeIsMadeByALaterCall) {
    if (engine::processCores() < 2) GTEST_SKIP() << "one core: no pool threads";
    Shared work;
    work.throws = [](bool) { return false; };
    failingNewFailAt(1);
    engine::runShared(1, work);
    EXPECT_EQ(failingNewFailures(), 1);
    failingNewDisarm();
    EXPECT_EQ(work.ran.load(), 1);
    Shared later;
    later.throws = work.throws;
    engine::runShared(1, later);
    EXPECT_EQ(later.ran.load(), 2);
    EXPECT_EQ(later.helpers.load(), 1);
}

TEST(WorkerPool, CarriesAThrowToTheCallerOnceEveryThreadIsOut) {
    const std::int32_t helpers = std::min(3, std::max(1, engine::processCores() - 1));
    struct Row {
        const char* name;
        bool (*throws)(bool);
        const char* rethrown;  // null: nothing
    };
    const Row rows[] = {
        {"on the caller", [](bool onCaller) { return onCaller; }, "caller"},
        {"on the helpers", [](bool onCaller) { return !onCaller; }, "helper"},
        {"on every thread", [](bool) { return true; }, "caller"},
        {"nowhere", [](bool) { return false; }, nullptr},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Shared work;
            work.throws = row.throws;
            std::string rethrown;
            try {
                engine::runShared(helpers, work);
            } catch (const std::runtime_error& e) {
                rethrown = e.what();
            }
            // Every thread that took the work had left it before runShared
            // returned; the pool lent threads again after a failed call.
            EXPECT_EQ(work.inside.load(), 0);
            EXPECT_GE(work.ran.load(), 1);
            if (engine::processCores() > 1) {
                EXPECT_GE(work.helpers.load(), 1);
            }
            std::string expected = row.rethrown ? row.rethrown : "";
            if (work.helpers.load() == 0 && expected == "helper") expected = "";
            EXPECT_EQ(rethrown, expected);
        }
    }
}

TEST(EntryGuard, TurnsWhatWasThrownIntoAnOutcome) {
    struct Row {
        void (*body)();
        std::int32_t status;
        const char* message;
    };
    const Row rows[] = {
        {[] { throw engine::NoMemory(4096, "X's tile of channels %d..%d", 0, 7); }, PILQUAY_NO_MEMORY,
         "the engine could not allocate 4096 bytes for X's tile of channels 0..7"},
        {[] { throw std::bad_alloc(); }, PILQUAY_NO_MEMORY,
         "the engine could not allocate a block (std::bad_alloc)"},
        {[] { std::vector<double>().reserve(std::size_t(-1) / 4); }, PILQUAY_NO_MEMORY,
         "the engine could not allocate a block (vector::reserve)"},
        {[] { throw std::runtime_error("odd"); }, PILQUAY_FAILED, "pilquay: the engine failed: odd"},
        {[] { throw 7; }, PILQUAY_FAILED, "pilquay: the engine failed: an unknown exception"},
    };
    for (const Row& row : rows) {
        pilquayOutcome out{};
        EXPECT_EQ(engine::guardOutcome(&out, [&] { return row.body(), out.status = PILQUAY_DONE; }), row.status);
        EXPECT_EQ(out.status, row.status);
        EXPECT_STREQ(out.message, row.message);
        EXPECT_STREQ(out.identifier, row.status == PILQUAY_NO_MEMORY ? VH_OUT_OF_MEMORY : "");
    }
    // A body that returns is the entry's result.
    EXPECT_EQ(engine::guard([] { return 5; }, [](const engine::Failure&) { return -1; }), 5);
}

}  // namespace
