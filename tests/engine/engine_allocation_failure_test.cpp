// Allocations of the engine's calls that cannot be met: each one of a
// call's allocations, the engine's own and the host's, on any thread, made
// to fail in turn (failing_new.h). The call ends with the no-memory outcome
// after every thread has stopped (or, where the failure took only a pool
// thread that was to start, with the right bits on fewer threads; where it
// took only the placement of the results in the caller's buffers, with the
// right bits copied from the host's own blocks), the
// process goes on, nothing of the host's stays alive, and the next call on
// the same pool gives the right bits.
//
// Each try runs in a forked child, so that every one starts from the same
// state (no blocks kept by earlier calls, no pool started yet) and the
// n-th allocation is the same allocation each time on one thread.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "arrays.h"
#include "engine_operands.h"
#include "failing_new.h"
#include "in_child.h"
#include "pilquay_engine.h"
#include "linear_filter.h"

using namespace testing_support;
using namespace engine_operands;

namespace {

// One call of the engine and the bits it must give. Only run() is made to
// fail: it allocates nothing of the test's own.
class Call {
public:
    virtual ~Call() = default;
    // Sets the outputs to other values than the results.
    virtual void prepare() = 0;
    // Runs the call: its status.
    virtual std::int32_t run() = 0;
    // The outcome's identifier and message, "identifier|message".
    virtual std::string message() { return ""; }
    // Whether the results are those of the reference.
    virtual bool right() = 0;
};

// pilquayFilter on rows x cols of one layout, two states (a real system),
// against one module call on Fortran copies.
class FilterCall : public Call {
public:
    FilterCall(std::int64_t rows, std::int64_t cols, bool complex, bool cOrder, std::int32_t threads)
        : x_(complex, rows, cols, cOrder, false), zi_(false, 2, cols, cOrder, false),
          y_(complex, rows, cols, cOrder, false), zf_(complex, 2, cols, cOrder, false),
          threads_(threads) {
        for (int k = 0; k < 4; ++k) system_[k] = system(2, false, k);
        fill(x_, 1), fill(zi_, 2);
        Array xh = x_.host(), zih = zi_.host();
        Results whole(callModule(2, {system_[0].get(), system_[1].get(), system_[2].get(),
                                     system_[3].get(), xh.get(), zih.get()}));
        for (int r = 0; r < 2; ++r) {
            re_[r] = realPart(whole[static_cast<std::size_t>(r)]);
            if (complex) im_[r] = imagPart(whole[static_cast<std::size_t>(r)]);
        }
    }
    void prepare() override {
        for (Operand* o : {&y_, &zf_}) std::fill(o->storage.begin(), o->storage.end(), Pair(7, 7));
    }
    std::int32_t run() override {
        pilquayRequest request{module_.handle,
                               {system_[0].get(), system_[1].get(), system_[2].get(), system_[3].get()},
                               x_.view(), zi_.view(), y_.view(), zf_.view(), threads_, 0, 0};
        return pilquayFilter(&request, &outcome_);
    }
    std::string message() override { return std::string(outcome_.identifier) + "|" + outcome_.message; }
    bool right() override {
        return sameBits(y_.part(0), re_[0]) && sameBits(zf_.part(0), re_[1]) &&
               (!x_.complex || (sameBits(y_.part(1), im_[0]) && sameBits(zf_.part(1), im_[1])));
    }

private:
    Module module_;
    Array system_[4];
    Operand x_, zi_, y_, zf_;
    std::int32_t threads_;
    std::vector<double> re_[2], im_[2];
    pilquayOutcome outcome_{};
};

// pilquayLinearFilter: sosfilt's three sections on every channel, against
// the same call on one thread.
class SectionsCall : public Call {
public:
    SectionsCall(std::int64_t channels, std::int64_t samples, std::int32_t threads)
        : channels_(channels), samples_(samples), threads_(threads) {
        for (int s = 0; s < 3; ++s) {
            const double r = 0.5 + 0.1 * s;
            sections_.insert(sections_.end(), {r, -0.25, 1.0, 1.0, -0.5 * r, 0.125});
        }
        for (std::int64_t k = 0; k < channels * samples; ++k) x_.push_back(value(k));
        for (std::int64_t k = 0; k < channels * 6; ++k) initial_.push_back(value(k + 11));
        wantY_.resize(x_.size());
        wantStates_.resize(initial_.size());
        filterInto(wantY_, wantStates_, 1);
    }
    void prepare() override {
        y_.assign(x_.size(), 7.0);
        states_.assign(initial_.size(), 7.0);
    }
    std::int32_t run() override { return filterInto(y_, states_, threads_); }
    std::string message() override { return std::string(outcome_.identifier) + "|" + outcome_.message; }
    bool right() override { return sameBits(y_, wantY_) && sameBits(states_, wantStates_); }

private:
    // X and Y time first, channel after channel; the states (section, state,
    // channel), channels fastest.
    std::int32_t filterInto(std::vector<double>& y, std::vector<double>& states, std::int32_t threads) {
        const std::int64_t d = sizeof(double);
        const std::int64_t signalDims[] = {samples_, channels_}, signalStrides[] = {d, samples_ * d};
        const std::int64_t stateDims[] = {3, 2, channels_},
                           stateStrides[] = {2 * channels_ * d, channels_ * d, d};
        const pilquayView x{x_.data(), 0, 2, signalDims, signalStrides};
        const pilquayView out{y.data(), 0, 2, signalDims, signalStrides};
        const pilquayView zi{initial_.data(), 0, 3, stateDims, stateStrides};
        const pilquayView zf{states.data(), 0, 3, stateDims, stateStrides};
        return pilquayLinearFilter(PILQUAY_LINEAR_SECTIONS, PILQUAY_LINEAR_FLOAT64, sections_.data(), 3,
                                   sections_.data(), 3, &x, &zi, &out, &zf, threads, &outcome_);
    }
    std::int64_t channels_, samples_;
    std::int32_t threads_;
    std::vector<double> sections_, x_, initial_, wantY_, wantStates_, y_, states_;
    pilquayOutcome outcome_{};
};

// What the tries of one call came to.
struct Tally {
    long allocations = 0;       // counted in a call without failures
    long noMemory = 0;          // tries that ended with the no-memory outcome
    long fewerThreads = 0;      // tries whose failure only kept the pool, a thread or the
                                // results' placement from being made
    long namedBytes = 0;        // no-memory messages that say how many bytes of what
    std::vector<std::string> faults;
};

// Counts the call's allocations, then fails each in turn; on several
// threads a few more, since the count varies from call to call (a thread
// that takes no block makes none of a block's allocations).
Tally failEachAllocation(Call& call, std::int32_t threads) {
    Tally tally;
    const std::string counted = inChild([&] {
        call.prepare();
        failingNewCount();
        const std::int32_t status = call.run();
        const long n = failingNewDisarm();
        if (status != PILQUAY_DONE || !call.right()) return "fails without failures: " + call.message();
        return std::to_string(n);
    });
    if (counted.empty() || counted.find_first_not_of("0123456789") != std::string::npos) {
        tally.faults.push_back("counting: " + counted);
        return tally;
    }
    tally.allocations = std::atol(counted.c_str());
    const long last = threads > 1 ? tally.allocations + tally.allocations / 4 + 8 : tally.allocations;
    for (long n = 1; n <= last; ++n) {
        const std::string verdict = inChild([&] {
            const std::int64_t live = vhLiveArrayCount();
            call.prepare();
            failingNewFailAt(n);
            const std::int32_t status = call.run();
            const long failed = failingNewFailures();
            failingNewDisarm();
            const std::string message = call.message();
            std::string said;
            if (status == PILQUAY_NO_MEMORY) {
                if (failed == 0) return "no memory without a failure: " + message;
                const std::string head = VH_OUT_OF_MEMORY "|";
                if (!message.empty() && (message.rfind(head, 0) != 0 || message.size() == head.size()))
                    return "a no-memory outcome without the host's identifier or a message: " + message;
                said = std::strstr(message.c_str(), " bytes for ") ? "named" : "nomemory";
            } else if (status == PILQUAY_DONE) {
                if (!call.right()) return std::string("done with wrong bits");
                said = failed > 0 ? "fewer" : "unfailed";
            } else {
                return "status " + std::to_string(status) + ": " + message;
            }
            if (vhLiveArrayCount() != live) return std::string("host arrays left alive");
            // The next call on the same pool, with nothing failing.
            call.prepare();
            if (call.run() != PILQUAY_DONE || !call.right()) return "the next call: " + call.message();
            if (vhLiveArrayCount() != live) return std::string("host arrays left alive by the next call");
            return said;
        });
        if (verdict == "named") {
            ++tally.noMemory, ++tally.namedBytes;
        } else if (verdict == "nomemory") {
            ++tally.noMemory;
        } else if (verdict == "fewer") {
            ++tally.fewerThreads;
        } else if (verdict != "unfailed") {
            tally.faults.push_back("allocation " + std::to_string(n) + ": " + verdict);
        }
    }
    return tally;
}

struct Row {
    const char* name;
    std::int32_t threads;
    std::function<std::unique_ptr<Call>()> make;
    bool sections;
};

// On 4 threads large enough to split (2^18 samples and more); on one, a few
// tiles a block.
const Row kRows[] = {
    {"RealFOrder", 1, [] { return std::make_unique<FilterCall>(40000, 8, false, false, 1); }, false},
    {"RealFOrder", 4, [] { return std::make_unique<FilterCall>(40000, 8, false, false, 4); }, false},
    {"RealCOrder", 1, [] { return std::make_unique<FilterCall>(2500, 32, false, true, 1); }, false},
    {"RealCOrder", 4, [] { return std::make_unique<FilterCall>(10000, 32, false, true, 4); }, false},
    {"Complex", 1, [] { return std::make_unique<FilterCall>(2500, 32, true, false, 1); }, false},
    {"Complex", 4, [] { return std::make_unique<FilterCall>(10000, 32, true, false, 4); }, false},
    {"Sections", 1, [] { return std::make_unique<SectionsCall>(8, 40000, 1); }, true},
    {"Sections", 4, [] { return std::make_unique<SectionsCall>(8, 40000, 4); }, true},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << " on " << row.threads; }

class EngineAllocationFailure : public ::testing::TestWithParam<Row> {};

TEST_P(EngineAllocationFailure, EachAllocationFailingInTurnEndsCleanly) {
    const Row& row = GetParam();
    std::unique_ptr<Call> call = row.make();
    const Tally tally = failEachAllocation(*call, row.threads);
    for (const std::string& fault : tally.faults) ADD_FAILURE() << fault;
    // A pool that cannot be made, or a pool thread that cannot start,
    // leaves the call fewer threads: the pool and the helpers it asked for
    // at most. A module call's placements that cannot be made (their list
    // and the two results' extents, on every tile) leave its results in the
    // host's blocks, which counts here too.
    if (row.sections) {
        EXPECT_LE(tally.fewerThreads, row.threads > 1 ? row.threads : 0);
    }
    // On one thread every other allocation is the engine's blocks' or the
    // host's arrays': each one fails the call. The module's calls' blocks
    // say what they needed.
    if (row.threads == 1) {
        EXPECT_EQ(tally.noMemory + tally.fewerThreads, tally.allocations);
    }
    if (!row.sections) {
        EXPECT_GT(tally.namedBytes, 0);
    }
    std::printf("%ld allocations: %ld no memory (%ld naming bytes), %ld fewer threads or no placement\n",
                tally.allocations, tally.noMemory, tally.namedBytes, tally.fewerThreads);
}

INSTANTIATE_TEST_SUITE_P(Calls, EngineAllocationFailure, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name) + "On" +
                                    std::to_string(info.param.threads) + "Threads";
                         });

}  // namespace
