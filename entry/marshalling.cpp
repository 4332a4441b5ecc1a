// Element copies go through memcpy, never through a floating-point value, so
// that no load or store can quiet a signalling NaN or touch its payload.
#include "entry/marshalling.h"

#include <cstring>

#include "entry/operand_survey.h"

namespace {

std::size_t hostCount(std::int32_t count) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(count));
}

void copyDouble(double* to, const double* from) { std::memcpy(to, from, sizeof(double)); }

// Splits count pairs of block into the real and imaginary blocks of array.
void splitInto(kaArray* array, const ComplexPair* block, std::int32_t count) {
    double* re = static_cast<double*>(kaGetRealData(array));
    double* im = static_cast<double*>(kaGetImagData(array));
    for (std::int32_t i = 0; i < count; ++i) {
        copyDouble(re + i, &block[i].re);
        copyDouble(im + i, &block[i].im);
    }
}

}  // namespace

ComplexPair* requestScratchBlock(std::int32_t rows, std::int32_t cols) {
    const std::int32_t count = rows * cols;
    return static_cast<ComplexPair*>(kaCalloc(hostCount(count), sizeof(ComplexPair)));
}

ComplexPair* toInterleaved(const kaArray* array, std::int32_t rows, std::int32_t cols) {
    const std::int32_t count = rows * cols;
    ComplexPair* block = requestScratchBlock(rows, cols);
    const double* re = static_cast<const double*>(kaGetRealData(array));
    const double* im = static_cast<const double*>(kaGetImagData(array));
    for (std::int32_t i = 0; i < count; ++i) copyDouble(&block[i].re, re + i);
    // A real array's imaginary parts stay the +0 of the zero-filled block.
    if (isComplexArray(array)) {
        for (std::int32_t i = 0; i < count; ++i) copyDouble(&block[i].im, im + i);
    }
    return block;
}

kaArray* interleavedToArray(const ComplexPair* block, std::int32_t dimensions,
                            const std::int32_t* extents) {
    kaArray* array = kaCreateNumericArray(dimensions, extents, kaDOUBLE_CLASS, kaCOMPLEX);
    const auto count = static_cast<std::int32_t>(kaGetNumberOfElements(array));
    splitInto(array, block, count);
    return array;
}

kaArray* interleavedToMatrix(const ComplexPair* block, std::int32_t rows, std::int32_t cols) {
    kaArray* matrix = kaCreateDoubleMatrix(rows, cols, kaCOMPLEX);
    splitInto(matrix, block, rows * cols);
    return matrix;
}
