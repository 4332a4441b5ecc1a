// Borrowed arrays, slot-owning calls and the host's large blocks, through the
// C interface the runner and the Python front use.
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "arrays.h"

using namespace testing_support;

namespace {

// Doubles on pages of their own that are made read-only once filled: any
// write to them ends the test.
struct ReadOnlyDoubles {
    double* data = nullptr;
    std::size_t bytes = 0;
    explicit ReadOnlyDoubles(const std::vector<double>& values) {
        // mprotect works on whole pages, so the length is rounded up to one: with 4096-byte pages,
        // 1200 doubles are 9600 bytes and become 12288. The rounded length is kept because
        // mprotect and munmap must both be given it.
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        bytes = (values.size() * sizeof(double) + page - 1) / page * page;
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        data = static_cast<double*>(p);
        // The copy has to come before mprotect; after it, a store to these pages raises a signal
        // that kills the process.
        std::copy(values.begin(), values.end(), data);
        EXPECT_EQ(mprotect(data, bytes, PROT_READ), 0);
    }
    ~ReadOnlyDoubles() { munmap(data, bytes); }
    std::vector<double> values(std::size_t n) const { return {data, data + n}; }
};

// A non-null im is what makes the array complex. The returned Array owns the handle alone: re and
// im stay the caller's and must outlive it.
Array borrow(std::vector<std::int64_t> dims, const double* re, const double* im = nullptr) {
    kaArray* a = vhArrayBorrow(kaDOUBLE_CLASS, im ? 1 : 0, static_cast<std::int32_t>(dims.size()),
                               dims.data(), re, im);
    EXPECT_NE(a, nullptr) << vhLastError();
    return Array(a);
}

// Releases the result when the scope ends, so an ASSERT that leaves the test early leaks nothing.
// A test may also release by hand first; the destructor then finds a null slot.
struct Call {
    vhCallResult* result = nullptr;
    ~Call() { vhCallReleaseAt(&result); }
};

// A ramp in steps of 0.25 with two values that only a comparison of bits can check: -0.0 equals
// 0.0, and a NaN equals nothing. tricky(4, 1.0) gives -0.0, 1.25, NaN, 1.75. n must be at least 1,
// since v[0] is written unconditionally.
std::vector<double> tricky(std::size_t n, double offset) {
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(offset + 0.25 * static_cast<double>(i));
    v[0] = -0.0;
    if (n > 2) v[2] = fromBits(0x7ff8000000001234ULL);  // a NaN payload the module reads
    return v;
}

TEST(BorrowedArrays, AreReadInPlaceAndNeverWritten) {
    // X, ZI and the system on read-only pages, once real (real path) and
    // once with a complex X (split blocks, copied by the module into pairs).
    const std::int64_t rows = 300, cols = 4;
    // A two-state system: A is 2 x 2, B 2 x 1, C 1 x 2 and D 1 x 1. ZI therefore needs two values
    // for each of the four columns of X, eight in all.
    const std::vector<double> a = {0.5, -0.25, 0.125, 0.75}, b = {1.0, -1.0}, c = {2.0, 0.5},
                              d = {-0.0};
    const std::vector<double> x = tricky(rows * cols, 1.0), xi = tricky(rows * cols, -3.0),
                              zi = tricky(2 * cols, 0.5);
    // Declared outside the loop, so the pages stay mapped for longer than any array that borrows
    // them.
    ReadOnlyDoubles A(a), B(b), C(c), D(d), X(x), XI(xi), ZI(zi);
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    for (bool complexX : {false, true}) {
        SCOPED_TRACE(complexX ? "complex X" : "real X");
        const std::int64_t before = vhLiveArrayCount();
        std::vector<Array> lent;
        lent.push_back(borrow({2, 2}, A.data));
        lent.push_back(borrow({2, 1}, B.data));
        lent.push_back(borrow({1, 2}, C.data));
        lent.push_back(borrow({1, 1}, D.data));
        lent.push_back(borrow({rows, cols}, X.data, complexX ? XI.data : nullptr));
        lent.push_back(borrow({2, cols}, ZI.data));
        // Equal pointers, not equal values, show that the array refers to the caller's block and
        // holds no copy.
        EXPECT_EQ(kaGetRealData(lent[4].get()), X.data);
        EXPECT_TRUE(vhArrayIsBorrowed(lent[4].get()));

        // The same operands as arrays of the host's own.
        std::vector<Array> own;
        own.push_back(realArray({2, 2}, a));
        own.push_back(realArray({2, 1}, b));
        own.push_back(realArray({1, 2}, c));
        own.push_back(realArray({1, 1}, d));
        own.push_back(complexX ? complexArray({rows, cols}, x, xi) : realArray({rows, cols}, x));
        own.push_back(realArray({2, cols}, zi));

        std::vector<const kaArray*> lentList, ownList;
        for (auto& p : lent) lentList.push_back(p.get());
        for (auto& p : own) ownList.push_back(p.get());
        // Both calls get the same values, once from borrowed blocks and once from the host's own,
        // so the second serves as the reference for the first.
        Call fromLent, fromOwn;
        ASSERT_EQ(vhCallInto(module, 2, 6, lentList.data(), &fromLent.result), 0)
            << vhCallErrorMessage(fromLent.result);
        ASSERT_EQ(vhCallInto(module, 2, 6, ownList.data(), &fromOwn.result), 0);
        for (int i = 0; i < 2; ++i) {
            const kaArray* got = vhCallResultArray(fromLent.result, i);
            const kaArray* want = vhCallResultArray(fromOwn.result, i);
            ASSERT_NE(got, nullptr);
            // Borrowing must not spread from operands to results: these have to stay valid after
            // the caller's buffers are gone.
            EXPECT_FALSE(vhArrayIsBorrowed(got));
            EXPECT_EQ(extents(got), extents(want));
            EXPECT_TRUE(sameBits(realPart(got), realPart(want)));
            if (complexX) {
                EXPECT_TRUE(sameBits(imagPart(got), imagPart(want)));
            }
        }
        // The caller's buffers, bit for bit (the NaN payload included).
        for (auto [buffer, values] : {std::pair{&X, &x}, {&XI, &xi}, {&ZI, &zi}, {&A, &a}}) {
            // Checked after the call and in both passes, so XI is compared even when X is real and
            // XI was not lent.
            const std::vector<double> now = buffer->values(values->size());
            for (std::size_t i = 0; i < now.size(); ++i) ASSERT_EQ(bits(now[i]), bits((*values)[i]));
        }
        // Operands and results all count as live arrays, so both lists and both calls are released
        // by hand before the count is compared; the destructors would run too late.
        lent.clear();
        own.clear();
        vhCallReleaseAt(&fromLent.result);
        vhCallReleaseAt(&fromOwn.result);
        EXPECT_EQ(fromLent.result, nullptr);
        EXPECT_EQ(vhLiveArrayCount(), before);
    }
    vhModuleUnload(module);
}

TEST(BorrowedArrays, RefuseCopiesInAndMissingBlocks) {
    // Writable memory this time: a copy that wrongly went through would show as changed values,
    // not as a crash.
    std::vector<double> buffer = {1.0, 2.0, 3.0, 4.0};
    const std::vector<double> saved = buffer;
    Array a = borrow({2, 2}, buffer.data());
    const double other[4] = {9, 9, 9, 9};
    // Byte strides of a dense 2 x 2 block in column order, element (i, j) at 8*i + 16*j. They fit
    // the buffer, so the refusal has to come from the borrowing.
    const std::int64_t strides[2] = {8, 16};
    EXPECT_NE(vhArrayCopyIn(a.get(), other, nullptr, 0), 0);
    EXPECT_NE(vhArrayCopyIn(a.get(), other, nullptr, 1), 0);
    EXPECT_NE(vhArrayCopyInStrided(a.get(), other, nullptr, strides), 0);
    EXPECT_EQ(buffer, saved);
    a.reset();  // the buffer is the caller's: not freed (a sanitizer build would say)
    EXPECT_EQ(buffer, saved);

    const std::int64_t dims[2] = {2, 2}, empty[2] = {0, 5};
    EXPECT_EQ(vhArrayBorrow(kaDOUBLE_CLASS, 0, 2, dims, nullptr, nullptr), nullptr);
    // A complex array needs both blocks, so a real block alone is refused. The message checked
    // next is the one this call left.
    EXPECT_EQ(vhArrayBorrow(kaDOUBLE_CLASS, 1, 2, dims, buffer.data(), nullptr), nullptr);
    EXPECT_STREQ(vhLastError(), "a borrowed block is missing");
    // 0 x 5 has no elements, so there is no block to miss and null is accepted. The array still
    // reports a non-null data pointer.
    Array none(vhArrayBorrow(kaDOUBLE_CLASS, 0, 2, empty, nullptr, nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_NE(kaGetRealData(none.get()), nullptr);
}

TEST(SlotForms, StoreBeforeTheyReturnAndClearOnRelease) {
    const std::int64_t before = vhLiveArrayCount();
    kaArray* slots[3] = {nullptr, nullptr, nullptr};
    const std::int64_t dims[2] = {3, 2}, bad[2] = {-1, 2};
    double re[6] = {};
    EXPECT_EQ(vhArrayCreateInto(kaDOUBLE_CLASS, 1, 2, dims, &slots[0]), 0);
    EXPECT_EQ(vhArrayBorrowInto(kaDOUBLE_CLASS, 0, 2, dims, re, nullptr, &slots[2]), 0);
    // No valid pointer, but one that differs from null, so a slot cleared by the failure can be
    // told from a slot left untouched. It must be gone before vhArrayDestroyAll walks the slots.
    slots[1] = reinterpret_cast<kaArray*>(1);  // overwritten by a failure
    EXPECT_NE(vhArrayCreateInto(kaDOUBLE_CLASS, 0, 2, bad, &slots[1]), 0);
    EXPECT_EQ(slots[1], nullptr);
    // The borrowed array counts as live just like the created one; the refused one adds nothing.
    EXPECT_EQ(vhLiveArrayCount(), before + 2);
    vhArrayDestroyAll(slots, 3);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(vhLiveArrayCount(), before);

    // A failing call keeps its report in the slot's result.
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    Array one = scalar(1.0);
    std::vector<const kaArray*> five(5, one.get());
    Call failed;
    EXPECT_EQ(vhCallInto(module, 2, 5, five.data(), &failed.result), 1);
    ASSERT_NE(failed.result, nullptr);
    EXPECT_STREQ(vhCallErrorMessage(failed.result), "Incorrect number of inputs.");
    EXPECT_EQ(vhCallResultArray(failed.result, 0), nullptr);

    // The failed result is still held here and is released at the end of the scope, after the
    // module is unloaded.
    vhModuleUnload(module);
}

// Total, not free, memory, so the figure does not move with the machine's load. sysinfo counts in
// units of mem_unit: 1000 units of memory and 500 of swap at 4096 bytes give 6144000.
std::size_t memoryAndSwap() {
    struct sysinfo info;
    EXPECT_EQ(sysinfo(&info), 0);
    return (static_cast<std::size_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

TEST(HostBlocks, LargeOnesAreHugePageAlignedAndZero) {
    Array big = anyArray(kaDOUBLE_CLASS, true, {std::int64_t(3) << 20, 1});  // 24 MiB a block
    for (void* block : {kaGetRealData(big.get()), kaGetImagData(big.get())}) {
        // 2 << 20 is 2 MiB, the alignment asked of the real and the imaginary block alike.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::uintptr_t(2) << 20), 0u);
        const double* d = static_cast<const double*>(block);
        EXPECT_EQ(bits(d[0]), 0u);
        EXPECT_EQ(bits(d[(std::size_t(3) << 20) - 1]), 0u);
    }
}

TEST(HostBlocks, OnesBeyondMemoryAndSwapAreRefused) {
    // Eight bytes an element, plus 1 << 20 elements (8 MiB) to be clearly past the limit: 16 GiB
    // in total gives 2147483648 + 1048576 elements.
    const std::int64_t elements = static_cast<std::int64_t>(memoryAndSwap() / 8 + (1 << 20));
    const std::int64_t dims[2] = {elements, 1};
    const std::int64_t before = vhLiveArrayCount();
    EXPECT_EQ(vhArrayCreate(kaDOUBLE_CLASS, 0, 2, dims), nullptr);
    EXPECT_STREQ(vhLastError(), "out of memory");
    EXPECT_EQ(vhLiveArrayCount(), before);

    const std::size_t liveBlocks = minihost::liveBlocks();
    // The same size asked for by a module: inside a request the failure ends the request with an
    // identifier, where vhArrayCreate returns null.
    minihost::RecordedOutcome o = minihost::recordRequest(1, [&](kaArray**) {
        kaCalloc(static_cast<std::size_t>(elements), 8);
    });
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.identifier, "vokhost:outOfMemory");
    EXPECT_EQ(minihost::liveBlocks(), liveBlocks);
}

}  // namespace
