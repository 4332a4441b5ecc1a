#include "filter/shape_checks.h"

#include "host/vok.h"

namespace {
const char* const kShapeErrorId = "vantor:dorvane:VokErr";

void fail(const char* message) { vokErrMsgIdAndTxt(kShapeErrorId, message); }
}  // namespace

void checkSystemShapes(std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,
                       std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC,
                       std::int32_t rowsD, std::int32_t colsD, std::int32_t states) {
    if (colsA != states) fail("pilquay: length(zi) must be equal to the number of columns of A.");
    if (rowsA != colsA) fail("pilquay: A must be square.");
    if (rowsD != 1 || colsD != 1) fail("pilquay: D must be one-dimensional.");
    if (rowsB != rowsA) fail("pilquay: A and B must have the same number of rows.");
    if (colsB > 1) fail("pilquay: B must be a column vector.");
    if (rowsC > 1) fail("pilquay: C must be a row vector.");
    if (colsC != rowsA) fail("pilquay: C must have the same number of columns as A.");
    // A B without columns or a C without rows passes the checks above but
    // holds no coefficients, while a kernel with states reads rows(B) of B and
    // states of C. Without states nothing reads them, so a pure gain D*x stays
    // callable with empty A, B and C.
    if (states > 0 && colsB < 1) fail("pilquay: B must have one column when the system has states.");
    if (states > 0 && rowsC < 1) fail("pilquay: C must have one row when the system has states.");
}
