// Every entry of the error catalogue is what some call of the module reports:
// one call per entry, through the host, from a valid two-state system with one
// thing changed.
#include <cstdio>
#include <functional>
#include <string>

#include "arrays.h"
#include "filter/error_catalogue.h"

using namespace testing_support;

namespace {

// The shift is done in 64 bits because 2^31 is one more than a 32-bit signed integer can hold.
const std::int64_t k2to31 = std::int64_t(1) << 31;

// A 2x2, B 2x1, C 1x2, D 1x1, X three samples of one channel, ZI 2x1.
struct Operands {
    // Positions follow the enum below, so the order of the push_back calls must match it. A
    // smaller inputCount shortens the list passed to the module, while all six arrays stay here.
    std::vector<Array> arrays;
    std::int32_t inputCount = 6;
    std::int32_t outputCount = 2;
    Operands() {
        arrays.push_back(realArray({2, 2}, {0.5, 0, 1, 0.25}));
        arrays.push_back(realArray({2, 1}, {1, 0}));
        arrays.push_back(realArray({1, 2}, {1, 1}));
        arrays.push_back(scalar(2));
        arrays.push_back(realArray({3, 1}, {1, 2, 3}));
        arrays.push_back(realArray({2, 1}, {0, 0}));
    }
    Array& operator[](int position) { return arrays[position]; }
};

enum { A, B, C, D, X, ZI };

Array zeros(std::vector<std::int64_t> dims) { return anyArray(kaDOUBLE_CLASS, false, dims); }

// The entry is held by reference, not copied, because the coverage test identifies entries by
// address.
struct Case {
    const ModuleError& error;
    const char* operand;    // the operand a format names, or null
    const char* className;  // the class the class error names, or null
    std::function<void(Operands&)> change;
};

// Where a change breaks two rules, the row shows which is checked first: a 1 x 2 B has wrong rows
// and wrong columns, and the row error is expected. The square check needs a second change, since
// a 2 x 3 A with the two-row ZI would already fail the state count; a three-row ZI gets past it.
// The oversized shapes have a zero extent and so no elements: 65536 * 65536 is 2^32 columns,
// although each extent alone fits in 32 bits.
const Case kCases[] = {
    {module_errors::kTooFewInputs, nullptr, nullptr, [](Operands& o) { o.inputCount = 5; }},
    {module_errors::kTooManyOutputs, nullptr, nullptr, [](Operands& o) { o.outputCount = 3; }},
    {module_errors::kOperandNotDouble, "B", "int32",
     [](Operands& o) { o[B] = anyArray(kaINT32_CLASS, false, {2, 1}); }},
    {module_errors::kOperandExtentTooLarge, "X", nullptr,
     [](Operands& o) { o[X] = zeros({0, k2to31}); }},
    {module_errors::kOperandCountsTooLarge, "ZI", nullptr,
     [](Operands& o) { o[ZI] = zeros({0, 65536, 65536}); }},
    {module_errors::kColumnsOfXAndZI, nullptr, nullptr,
     [](Operands& o) { o[ZI] = zeros({2, 2}); }},
    {module_errors::kStatesOfA, nullptr, nullptr, [](Operands& o) { o[ZI] = zeros({3, 1}); }},
    {module_errors::kSquareA, nullptr, nullptr,
     [](Operands& o) { o[A] = zeros({2, 3}), o[ZI] = zeros({3, 1}); }},
    {module_errors::kScalarD, nullptr, nullptr, [](Operands& o) { o[D] = zeros({1, 2}); }},
    {module_errors::kRowsOfB, nullptr, nullptr, [](Operands& o) { o[B] = zeros({1, 2}); }},
    {module_errors::kColumnB, nullptr, nullptr, [](Operands& o) { o[B] = zeros({2, 2}); }},
    {module_errors::kRowC, nullptr, nullptr, [](Operands& o) { o[C] = zeros({2, 1}); }},
    {module_errors::kColumnsOfC, nullptr, nullptr, [](Operands& o) { o[C] = zeros({1, 3}); }},
    {module_errors::kColumnOfB, nullptr, nullptr, [](Operands& o) { o[B] = zeros({2, 0}); }},
    {module_errors::kRowOfC, nullptr, nullptr, [](Operands& o) { o[C] = zeros({0, 2}); }},
};

std::string expectedMessage(const Case& c) {
    // Without an operand the text is taken literally and never goes through the formatter.
    if (c.operand == nullptr) return c.error.message;
    char message[160];
    // The operand fills the first placeholder and the class the second. A format with only one
    // placeholder ignores the extra empty string, so one call serves both kinds.
    std::snprintf(message, sizeof message, c.error.message, c.operand,
                  c.className ? c.className : "");
    return message;
}

TEST(ErrorCatalogue, EveryCaseReportsItsEntry) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.error.name);
        // Operands are built afresh for each case, so one change cannot leak into the next.
        Operands o;
        c.change(o);
        std::vector<const kaArray*> list;
        // Stopping at inputCount is what makes the five-input case leave out ZI.
        for (std::int32_t p = 0; p < o.inputCount; ++p) list.push_back(o[p].get());
        Results r(callModule(o.outputCount, list));
        ASSERT_TRUE(r.outcome.failed);
        EXPECT_EQ(r.outcome.identifier, c.error.identifier);
        EXPECT_EQ(r.outcome.message, expectedMessage(c));
    }
}

TEST(ErrorCatalogue, EveryEntryHasACase) {
    for (const ModuleError* entry : module_errors::kAll) {
        bool covered = false;
        // Comparing addresses keeps two entries apart even if their texts were equal, so a newly
        // listed entry needs its own row in kCases.
        for (const Case& c : kCases) covered = covered || &c.error == entry;
        EXPECT_TRUE(covered) << entry->name << " is raised by no case";
    }
}

// The valid operands themselves pass, so each case fails by its one change.
TEST(ErrorCatalogue, TheUnchangedOperandsPass) {
    Operands o;
    std::vector<const kaArray*> list;
    // ZI's two rows match the 2 x 2 A, and X and ZI have one column each.
    for (Array& a : o.arrays) list.push_back(a.get());
    Results r(callModule(o.outputCount, list));
    EXPECT_FALSE(r.outcome.failed) << r.outcome.message;
}

}  // namespace
