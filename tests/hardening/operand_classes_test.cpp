// Operands of any class but double are refused by the survey, which names the
// operand and its class, and their blocks are never read as doubles.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "hardening_support.h"

using namespace hardening;
using namespace testing_support;

namespace {

const char* const kNames[] = {"A", "B", "C", "D", "X", "ZI"};

struct ClassCase {
    kaClassID classID;
    const char* name;
};
const ClassCase kClasses[] = {
    {kaSINGLE_CLASS, "single"}, {kaINT32_CLASS, "int32"},   {kaLOGICAL_CLASS, "logical"},
    {kaCHAR_CLASS, "char"},     {kaINT8_CLASS, "int8"},     {kaUINT8_CLASS, "uint8"},
    {kaINT16_CLASS, "int16"},   {kaUINT16_CLASS, "uint16"}, {kaUINT32_CLASS, "uint32"},
    {kaINT64_CLASS, "int64"},   {kaUINT64_CLASS, "uint64"},
};

minihost::RecordedOutcome callWith(int position, const kaArray* replacement, const Path& path) {
    Operands ops = operandsFor(path, oneState());
    std::vector<const kaArray*> list = ops.list();
    list[position] = replacement;
    return callModule(2, list);
}

TEST(OperandClasses, AreRefusedNamingOperandAndClass) {
    // Each operand is given the extents it would have in a valid call, so
    // that only its class is wrong; the other operands choose every path.
    const Shapes s = oneState();
    const std::vector<std::int64_t>* dims[] = {&s.A, &s.B, &s.C, &s.D, &s.X, &s.ZI};
    for (const Path& path : allPaths()) {
        for (const ClassCase& c : kClasses) {
            for (bool complex : {false, true}) {
                for (int position = 0; position < 6; ++position) {
                    SCOPED_TRACE(std::string(path.name) + ": " + kNames[position] + " " + c.name +
                                 (complex ? " complex" : ""));
                    Array wrong = anyArray(c.classID, complex, *dims[position]);
                    LiveCounts before;
                    minihost::RecordedOutcome o = callWith(position, wrong.get(), path);
                    ASSERT_TRUE(o.failed);
                    EXPECT_EQ(o.identifier, "quensel:dorvane:VokErr");
                    EXPECT_EQ(o.message, std::string("pilquay: ") + kNames[position] +
                                             " must be a double array, not " + c.name + ".");
                    ASSERT_EQ(o.events.size(), 1u);  // refused before anything was created
                    EXPECT_TRUE(before.unchanged());
                }
            }
        }
    }
}

TEST(OperandClasses, TheirBlocksAreNeverRead) {
    // A block that large is mapped on its own pages; with all access to them
    // taken away, any read of it as doubles would end the test.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const ClassCase& c : {kClasses[0], kClasses[2], kClasses[9]}) {
        const std::int64_t rows = std::int64_t(64) << 20;  // 64 MiB even of a one-byte class
        Array wrong = anyArray(c.classID, true, {rows, 1});
        void* blocks[] = {kaGetRealData(wrong.get()), kaGetImagData(wrong.get())};
        const std::size_t bytes = kaGetNumberOfElements(wrong.get()) * vhClassElementSize(c.classID);
        for (void* block : blocks) {
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % page, 0u) << "not a mapped block";
            ASSERT_EQ(mprotect(block, bytes, PROT_NONE), 0);
        }
        for (int position : {0, 4, 5}) {
            SCOPED_TRACE(std::string(kNames[position]) + " " + c.name);
            minihost::RecordedOutcome o = callWith(position, wrong.get(), allPaths()[4]);
            ASSERT_TRUE(o.failed);
            EXPECT_EQ(o.identifier, "quensel:dorvane:VokErr");
        }
        for (void* block : blocks) mprotect(block, bytes, PROT_READ | PROT_WRITE);
    }
}

TEST(OperandClasses, TheFirstWrongOperandIsNamed) {
    // The survey goes A, B, C, D, X, ZI: a wrong B hides a wrong X behind it.
    Operands ops = operandsFor(allPaths()[0], oneState());
    Array B = anyArray(kaINT32_CLASS, false, {1, 1});
    Array X = anyArray(kaSINGLE_CLASS, false, {3, 2});
    minihost::RecordedOutcome o =
        callModule(2, {ops.A.get(), B.get(), ops.C.get(), ops.D.get(), X.get(), ops.ZI.get()});
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.message, "pilquay: B must be a double array, not int32.");
}

}  // namespace
