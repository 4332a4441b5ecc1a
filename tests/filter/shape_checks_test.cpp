// The shape checks: order, messages, and the counts that pass.
#include <string>

#include "arrays.h"
#include "filter/shape_checks.h"

namespace {

// One call of checkSystemShapes and its expected result. The row and column counts are passed as
// plain numbers, so no arrays need to be built, even for shapes such as a 0x0 D.
struct ShapeCase {
    const char* name;
    // Rows then columns for each matrix: 2, 2, 2, 1, 1, 2, 1, 1, 2 is A 2x2, B 2x1, C 1x2, D 1x1
    // and two states.
    std::int32_t rA, cA, rB, cB, rC, cC, rD, cD, states;
    const char* message;  // null when every check passes
};

// Rows that break two rules pin the order of the checks: B 1x2 beside A 2x2 has the wrong row
// count and is no column vector, and the row message must win.
const ShapeCase kCases[] = {
    {"two states pass", 2, 2, 2, 1, 1, 2, 1, 1, 2, nullptr},
    {"one state passes", 1, 1, 1, 1, 1, 1, 1, 1, 1, nullptr},
    {"no states, empty A B C", 0, 0, 0, 0, 0, 0, 1, 1, 0, nullptr},
    {"no states, B without columns and C without rows", 0, 0, 0, 0, 0, 0, 1, 1, 0, nullptr},
    {"A 2x3 with 3 states is not square", 2, 3, 2, 1, 1, 3, 1, 1, 3, "pilquay: A must be square."},
    {"A 2x2 with 3 states", 2, 2, 2, 1, 1, 2, 1, 1, 3,
     "pilquay: length(zi) must be equal to the number of columns of A."},
    {"D 1x2", 2, 2, 2, 1, 1, 2, 1, 2, 2, "pilquay: D must be one-dimensional."},
    {"D 0x0", 2, 2, 2, 1, 1, 2, 0, 0, 2, "pilquay: D must be one-dimensional."},
    {"B 1x2 fails the row check first", 2, 2, 1, 2, 1, 2, 1, 1, 2,
     "pilquay: A and B must have the same number of rows."},
    {"B 2x2", 2, 2, 2, 2, 1, 2, 1, 1, 2, "pilquay: B must be a column vector."},
    {"C 2x1 fails the row-vector check first", 2, 2, 2, 1, 2, 1, 1, 1, 2,
     "pilquay: C must be a row vector."},
    {"C 1x3", 2, 2, 2, 1, 1, 3, 1, 1, 2, "pilquay: C must have the same number of columns as A."},
    {"B without columns, with states", 2, 2, 2, 0, 1, 2, 1, 1, 2,
     "pilquay: B must have one column when the system has states."},
    {"C without rows, with states", 2, 2, 2, 1, 0, 2, 1, 1, 2,
     "pilquay: C must have one row when the system has states."},
};

TEST(CheckSystemShapes, ReportsTheFirstFailingCheck) {
    for (const ShapeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The check returns nothing to test, so its error is read from the recorded outcome; the
        // lambda ignores its output slots.
        minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
            checkSystemShapes(c.rA, c.cA, c.rB, c.cB, c.rC, c.cC, c.rD, c.cD, c.states);
        });
        if (c.message == nullptr) {
            EXPECT_FALSE(outcome.failed) << outcome.message;
        } else {
            // ASSERT leaves the whole test here, so later cases do not run, whereas a failed
            // EXPECT lets the loop go on.
            ASSERT_TRUE(outcome.failed);
            EXPECT_EQ(outcome.identifier, "vantor:dorvane:VokErr");
            EXPECT_EQ(outcome.message, c.message);
        }
    }
}

}  // namespace
