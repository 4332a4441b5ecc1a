// Allocations that cannot be met. The host ends the request when an array
// creation or a kaCalloc block cannot be had; a kernel temporary that the free
// store cannot give ends the call with std::bad_alloc, which the host turns
// into an error for its caller. Either way everything the request held is
// reclaimed and the next call is unaffected.
#include <cstdlib>
#include <new>

#include "hardening_support.h"

using namespace hardening;
using namespace testing_support;

namespace {

// The free store of this process, with a countdown: while armed, the n-th
// allocation fails once with std::bad_alloc. Array and single allocations
// count alike; failures of array allocations are counted apart, since those
// are the kernels' temporaries.
struct FreeStoreCountdown {
    long remaining = 0;
    long arrayFailures = 0;
    bool armed = false;
    bool arraysOnly = false;  // count array allocations only
};
FreeStoreCountdown countdown;

void* allocate(std::size_t size, bool array) {
    if (countdown.armed && (array || !countdown.arraysOnly) && --countdown.remaining == 0) {
        countdown.armed = false;
        if (array) ++countdown.arrayFailures;
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, false); }
void* operator new[](std::size_t size) { return allocate(size, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The module's entry point as one request, with the countdown armed for the
// module's part of it only: the test's own bookkeeping around the call is
// never made to fail.
minihost::RecordedOutcome callWithFreeStoreFailingAt(long n, std::int32_t outputCount,
                                             const std::vector<const kaArray*>& operands) {
    const std::size_t slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    std::vector<const kaArray*> list = operands;
    return minihost::recordRequest(slots, [&](kaArray** outputs) {
        struct Disarm {
            ~Disarm() { countdown.armed = false; }
        } disarm;
        countdown.remaining = n;
        countdown.armed = true;
        vokFunction(outputCount, outputs, static_cast<std::int32_t>(list.size()), list.data());
    });
}

minihost::RecordedOutcome callWithHostFailingAt(long n, std::int32_t outputCount,
                                        const std::vector<const kaArray*>& operands) {
    minihost::settings().failAllocationAt = n;
    minihost::RecordedOutcome o = callModule(outputCount, operands);
    minihost::settings().failAllocationAt = 0;
    return o;
}

using Caller = minihost::RecordedOutcome (*)(long, std::int32_t, const std::vector<const kaArray*>&);

// Fails the first, second, ... allocation until the call gets through; each
// failed call must end in a clean out-of-memory error that leaves nothing
// behind, and the call that gets through must equal one without failures.
// Returns the number of allocations that were made to fail.
long failEachAllocationInTurn(Caller call, const Path& path, const Shapes& shapes,
                              std::int32_t outputCount) {
    Operands ops = operandsFor(path, shapes);
    minihost::RecordedOutcome reference = callModule(outputCount, ops.list());
    EXPECT_FALSE(reference.failed) << reference.message;
    const Snapshot expected = snapshot(reference);
    release(reference);

    const long limit = 200;
    for (long n = 1; n <= limit; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        LiveCounts before;
        minihost::RecordedOutcome o = call(n, outputCount, ops.list());
        if (!o.failed) {
            EXPECT_TRUE(sameSnapshot(snapshot(o), expected));
            release(o);
            EXPECT_TRUE(before.unchanged());
            return n - 1;
        }
        EXPECT_EQ(o.identifier, "vokhost:outOfMemory");
        EXPECT_FALSE(o.message.empty());
        for (kaArray* a : o.results) EXPECT_EQ(a, nullptr);
        EXPECT_TRUE(before.unchanged());
        if (::testing::Test::HasFailure()) return n;
    }
    ADD_FAILURE() << "the call never got through";
    return limit;
}

TEST(AllocationFailure, HostAllocationsFailingInTurnEndCleanly) {
    for (const Path& path : allPaths()) {
        for (const Shapes& shapes : {oneState(), twoStates()}) {
            for (std::int32_t outputs : {0, 1, 2}) {
                SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(outputs) + " outputs");
                const long failed = failEachAllocationInTurn(callWithHostFailingAt, path, shapes, outputs);
                // Real path: Y and ZF. Complex paths: their scratch blocks and both results.
                EXPECT_GE(failed, isComplexPath(path) ? 4 : 2);
            }
        }
    }
}

TEST(AllocationFailure, FreeStoreFailingInTurnEndsCleanly) {
    // Every free-store allocation while the module runs, the kernels' two
    // temporaries and the host's own bookkeeping alike, is made to fail once.
    for (const Path& path : allPaths()) {
        for (std::int32_t outputs : {0, 2}) {
            SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(outputs) + " outputs");
            countdown.arrayFailures = 0;
            failEachAllocationInTurn(callWithFreeStoreFailingAt, path, twoStates(), outputs);
            // Both temporaries of the kernel were among them.
            EXPECT_EQ(countdown.arrayFailures, 2);
        }
    }
}

TEST(AllocationFailure, AKernelTemporaryFailingIsAClearError) {
    // Counting array allocations only, the first two are the kernel's A*z
    // and B*x temporaries; the third call gets through.
    for (const Path& path : allPaths()) {
        Operands ops = operandsFor(path, twoStates());
        for (long n : {1, 2}) {
            SCOPED_TRACE(std::string(path.name) + ", temporary " + std::to_string(n));
            LiveCounts before;
            countdown.arraysOnly = true;
            countdown.arrayFailures = 0;
            minihost::RecordedOutcome o = callWithFreeStoreFailingAt(n, 2, ops.list());
            countdown.arraysOnly = false;
            ASSERT_TRUE(o.failed);
            EXPECT_EQ(countdown.arrayFailures, 1);
            EXPECT_EQ(o.identifier, "vokhost:outOfMemory");
            EXPECT_EQ(o.message, "Out of memory: the module could not allocate.");
            // Y and ZF on the real path, the scratch blocks on the complex ones.
            EXPECT_GT(o.arraysReclaimed + o.blocksReclaimed, 0u);
            EXPECT_TRUE(before.unchanged());
        }
    }
}

}  // namespace
