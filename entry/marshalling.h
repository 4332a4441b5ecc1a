#ifndef ENTRY_MARSHALLING_H
#define ENTRY_MARSHALLING_H

#include <cstdint>

#include "filter/complex_pair.h"
#include "host/ka.h"

// Conversions between the host's split complex storage (a block of real
// parts, a block of imaginary parts) and the interleaved ComplexPair scratch
// blocks that the complex kernels work on. Values are copied bit for bit,
// without arithmetic: -0, infinities and NaN payloads arrive unchanged.
// Counts are 32-bit signed products rows * cols (the operand survey keeps
// them in range), widened with their sign for the host.

// count pairs of block from count real parts and count imaginary parts;
// with im null every imaginary part is +0.
void interleaveRun(ComplexPair* block, const double* re, const double* im, std::int64_t count);

// count pairs of block into count real parts and count imaginary parts.
void splitRun(double* re, double* im, const ComplexPair* block, std::int64_t count);

// An operand's imaginary parts, or null where it counts as real (flag unset
// or imaginary block missing).
const double* imaginaryPartsOf(const kaArray* array);

// A zero-filled scratch block of rows * cols pairs from kaCalloc. The caller
// releases it with kaFree.
ComplexPair* requestScratchBlock(std::int32_t rows, std::int32_t cols);

// A new scratch block holding the first rows * cols elements of array, the
// count its caller gives. The imaginary parts are +0 unless the array counts
// as complex (flag set and imaginary block present).
ComplexPair* toInterleaved(const kaArray* array, std::int32_t rows, std::int32_t cols);

// A new complex double array of the given extents, left as the host made it:
// a complex path's Y, which it fills from its output block run by run
// (splitRun) or at once (splitInto). Complex even when every imaginary part
// is zero.
kaArray* createComplexArray(std::int32_t dimensions, const std::int32_t* extents);

// The first count elements of block into array's real and imaginary blocks.
void splitInto(kaArray* array, const ComplexPair* block, std::int64_t count);

// A new complex double rows x cols matrix from rows * cols elements of block.
kaArray* interleavedToMatrix(const ComplexPair* block, std::int32_t rows, std::int32_t cols);

#endif
