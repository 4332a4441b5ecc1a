// Operands whose extents, column count or element count do not fit 32-bit
// signed counts. Their low 32 bits would describe a different, smaller (or
// negative) operand, so the survey refuses them before anything is created.
// The arrays either hold no elements or have storage that the host reserves
// lazily and nobody touches, so none of this needs real memory.
#include <sys/mman.h>

#include <fstream>
#include <string>

#include "hardening_support.h"

using namespace hardening;
using namespace testing_support;

namespace {

const char* const kNames[] = {"A", "B", "C", "D", "X", "ZI"};
const std::int64_t k2to31 = std::int64_t(1) << 31;
const std::int64_t k2to32 = std::int64_t(1) << 32;

// Resident memory of this process in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

struct OversizedCase {
    const char* name;
    std::vector<std::int64_t> dims;
    const char* what;  // the end of the message after the operand's name
};

const char* const kExtent = "is too large: every extent must be below 2^31.";
const char* const kCounts = "is too large: its column and element counts must be below 2^31.";

const OversizedCase kEmptyCases[] = {
    {"first extent 2^31 beside 0", {k2to31, 0}, kExtent},
    {"second extent 2^31 beside 0 (reads as -2^31)", {0, k2to31}, kExtent},
    {"second extent 2^32 beside 0 (reads as 0)", {0, k2to32}, kExtent},
    {"first extent 2^32 + 3 beside 0 (reads as 3)", {k2to32 + 3, 0}, kExtent},
    {"third extent 2^32 - 1 (reads as -1)", {1, 0, k2to32 - 1}, kExtent},
    {"column count 2^32 from two fitting extents (reads as 0)", {0, 65536, 65536}, kCounts},
    {"column count 2^31 from two fitting extents", {0, 2, 1 << 30}, kCounts},
    // 2^64 columns: the host's own 64-bit count of them wraps around to 0.
    {"column count 2^64 from three fitting extents", {0, 1 << 30, 1 << 30, 16}, kCounts},
};

// Storage reserved but never touched: 16 GiB to 32 GiB each.
const OversizedCase kReservedCases[] = {
    {"2^31 x 1", {k2to31, 1}, kExtent},
    {"rows x cols = 2^31 from 2^16 x 2^15", {65536, 32768}, kCounts},
    {"rows x cols above 2^31 from (2^31 - 1) x 2", {k2to31 - 1, 2}, kCounts},
    {"1 x 2^31 as 1 x 2^16 x 2^15", {1, 65536, 32768}, kCounts},
};

// Puts the oversized array at one position among small valid operands and
// expects the survey to name it before anything is created.
void expectRefusedAtEveryPosition(const OversizedCase& c, const kaArray* oversized) {
    const Path real = allPaths()[0];
    for (int position = 0; position < 6; ++position) {
        SCOPED_TRACE(std::string(c.name) + " as " + kNames[position]);
        Operands ops = operandsFor(real, oneState());
        std::vector<const kaArray*> list = ops.list();
        list[position] = oversized;
        LiveCounts before;
        minihost::RecordedOutcome o = callModule(2, list);
        ASSERT_TRUE(o.failed);
        EXPECT_EQ(o.identifier, "quensel:dorvane:VokErr");
        EXPECT_EQ(o.message, std::string("pilquay: ") + kNames[position] + " " + c.what);
        ASSERT_EQ(o.events.size(), 1u);  // the report, and nothing created before it
        EXPECT_EQ(o.events[0].kind, minihost::Event::ErrorReport);
        EXPECT_TRUE(before.unchanged());
    }
}

TEST(OversizedCounts, EmptyArraysWithHugeExtentsAreRefused) {
    for (const OversizedCase& c : kEmptyCases) {
        for (bool complex : {false, true}) {
            Array a = anyArray(kaDOUBLE_CLASS, complex, c.dims);
            ASSERT_EQ(kaGetNumberOfElements(a.get()), 0u) << c.name;
            expectRefusedAtEveryPosition(c, a.get());
        }
    }
}

TEST(OversizedCounts, ReservedStorageIsRefusedWithoutBeingTouched) {
    // Each oversized operand lends the host address space that may not be
    // accessed at all: any read of it by the module would fault the test.
    const std::size_t residentBefore = residentBytes();
    for (const OversizedCase& c : kReservedCases) {
        std::size_t elements = 1;
        for (std::int64_t d : c.dims) elements *= static_cast<std::size_t>(d);
        const std::size_t bytes = elements * sizeof(double);
        void* block = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
        if (block == MAP_FAILED) GTEST_SKIP() << "no address space for " << c.name;
        Array a(vhArrayBorrow(kaDOUBLE_CLASS, 0, static_cast<std::int32_t>(c.dims.size()),
                              c.dims.data(), block, nullptr));
        ASSERT_NE(a.get(), nullptr) << c.name << ": " << vhLastError();
        ASSERT_GE(kaGetNumberOfElements(a.get()), std::size_t(k2to31)) << c.name;
        expectRefusedAtEveryPosition(c, a.get());
        a.reset();
        munmap(block, bytes);
    }
    EXPECT_LT(residentBytes(), residentBefore + (std::size_t(256) << 20));
}

TEST(OversizedCounts, CountsThatJustFitAreAccepted) {
    // rows(X) = 2^31 - 1 with no columns: no kernel runs, and Y keeps X's extents.
    const Path real = allPaths()[0];
    Operands ops = operandsFor(real, oneState());
    Array X = anyArray(kaDOUBLE_CLASS, false, {k2to31 - 1, 0});
    Array ZI = anyArray(kaDOUBLE_CLASS, false, {k2to31 - 1, 0});
    std::vector<const kaArray*> list = ops.list();
    list[4] = X.get();
    list[5] = ZI.get();
    LiveCounts before;
    minihost::RecordedOutcome o = callModule(2, list);
    ASSERT_FALSE(o.failed) << o.message;
    EXPECT_EQ(extents(o.results[0]), (std::vector<std::int64_t>{k2to31 - 1, 0}));
    EXPECT_EQ(extents(o.results[1]), (std::vector<std::int64_t>{k2to31 - 1, 0}));
    release(o);
    EXPECT_TRUE(before.unchanged());
}

}  // namespace
