// Element copies move 64-bit patterns, never floating-point values, so that
// no load or store can quiet a signalling NaN or touch its payload. Each
// conversion is one pass over its block, in a loop the compiler vectorises
// (an interleave of two runs of patterns, or its inverse).
#include "entry/marshalling.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "entry/operand_survey.h"

namespace {

std::size_t hostCount(std::int32_t count) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(count));
}

// Two elements at a time in 128-bit integer registers where the processor
// has them (every x86-64 does); element by element otherwise and for the
// last odd one.
#if defined(__SSE2__)
typedef __m128i Two;
Two loadTwo(const double* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void storeTwo(double* p, Two v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
Two lowHalves(Two a, Two b) { return _mm_unpacklo_epi64(a, b); }
Two highHalves(Two a, Two b) { return _mm_unpackhi_epi64(a, b); }
constexpr std::int64_t kStep = 2;
#else
constexpr std::int64_t kStep = 0;
#endif

void copyPattern(double* to, const double* from) { std::memcpy(to, from, sizeof(double)); }

}  // namespace

void interleaveRun(ComplexPair* block, const double* re, const double* im, std::int64_t count) {
    // A ComplexPair is two doubles with nothing between: pairs i and i + 1
    // are the four doubles from &block[i].re.
    double* out = &block[0].re;
    std::int64_t i = 0;
#if defined(__SSE2__)
    // A real array's +0 is written beside each real part: the pair's line
    // is written anyway, and whole pairs store faster than every other half.
    const Two zero = _mm_setzero_si128();
    for (; i + kStep <= count; i += kStep) {
        const Two r = loadTwo(re + i), m = im != nullptr ? loadTwo(im + i) : zero;
        storeTwo(out + 2 * i, lowHalves(r, m));
        storeTwo(out + 2 * i + 2, highHalves(r, m));
    }
#endif
    for (; i < count; ++i) {
        copyPattern(out + 2 * i, re + i);
        if (im != nullptr) {
            copyPattern(out + 2 * i + 1, im + i);
        } else {
            out[2 * i + 1] = 0.0;
        }
    }
}

void splitRun(double* re, double* im, const ComplexPair* block, std::int64_t count) {
    const double* in = &block[0].re;
    std::int64_t i = 0;
#if defined(__SSE2__)
    for (; i + kStep <= count; i += kStep) {
        const Two first = loadTwo(in + 2 * i), second = loadTwo(in + 2 * i + 2);
        storeTwo(re + i, lowHalves(first, second));
        storeTwo(im + i, highHalves(first, second));
    }
#endif
    for (; i < count; ++i) {
        copyPattern(re + i, in + 2 * i);
        copyPattern(im + i, in + 2 * i + 1);
    }
}

ComplexPair* requestScratchBlock(std::int32_t rows, std::int32_t cols) {
    const std::int32_t count = rows * cols;
    return static_cast<ComplexPair*>(kaCalloc(hostCount(count), sizeof(ComplexPair)));
}

const double* imaginaryPartsOf(const kaArray* array) {
    return isComplexArray(array) ? static_cast<const double*>(kaGetImagData(array)) : nullptr;
}

ComplexPair* toInterleaved(const kaArray* array, std::int32_t rows, std::int32_t cols) {
    ComplexPair* block = requestScratchBlock(rows, cols);
    interleaveRun(block, static_cast<const double*>(kaGetRealData(array)),
                  imaginaryPartsOf(array), rows * cols);
    return block;
}

kaArray* createComplexArray(std::int32_t dimensions, const std::int32_t* extents) {
    return kaCreateNumericArray(dimensions, extents, kaDOUBLE_CLASS, kaCOMPLEX);
}

void splitInto(kaArray* array, const ComplexPair* block, std::int64_t count) {
    splitRun(static_cast<double*>(kaGetRealData(array)),
             static_cast<double*>(kaGetImagData(array)), block, count);
}

kaArray* interleavedToMatrix(const ComplexPair* block, std::int32_t rows, std::int32_t cols) {
    kaArray* matrix = kaCreateDoubleMatrix(rows, cols, kaCOMPLEX);
    splitInto(matrix, block, rows * cols);
    return matrix;
}
