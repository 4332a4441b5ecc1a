#include "filter/shape_checks.h"

#include "filter/error_catalogue.h"

void checkSystemShapes(std::int32_t rowsA, std::int32_t colsA, std::int32_t rowsB,
                       std::int32_t colsB, std::int32_t rowsC, std::int32_t colsC,
                       std::int32_t rowsD, std::int32_t colsD, std::int32_t states) {
    using namespace module_errors;
    if (colsA != states) reportError(kStatesOfA);
    if (rowsA != colsA) reportError(kSquareA);
    if (rowsD != 1 || colsD != 1) reportError(kScalarD);
    if (rowsB != rowsA) reportError(kRowsOfB);
    if (colsB > 1) reportError(kColumnB);
    if (rowsC > 1) reportError(kRowC);
    if (colsC != rowsA) reportError(kColumnsOfC);
    // A B without columns or a C without rows passes the checks above but
    // holds no coefficients, while a kernel with states reads rows(B) of B and
    // states of C. Without states nothing reads them, so a pure gain D*x stays
    // callable with empty A, B and C.
    if (states > 0 && colsB < 1) reportError(kColumnOfB);
    if (states > 0 && rowsC < 1) reportError(kRowOfC);
}
