// The loops are unrolled four elements per step; every element still sees
// its operations in the order of the header's formulas, so the unrolling
// changes no result.
#include "filter/real_primitives.h"

#include <cstring>

// Supplies the three vector operations of the real form's recursion. In reference.h,
// referenceSamples takes the output sum from dotReal, fills az and bx with matVecReal, then has
// addReal write their sum into z. No state is kept between calls, and a count of zero or less
// gives +0 or writes nothing.
double dotReal(const double* a, const double* b, std::int32_t count) {
    double sum = 0.0;
    std::int32_t j = 0;
    for (; count - j >= 4; j += 4) {
        sum = sum + a[j] * b[j];
        sum = sum + a[j + 1] * b[j + 1];
        sum = sum + a[j + 2] * b[j + 2];
        sum = sum + a[j + 3] * b[j + 3];
    }
    for (; j < count; ++j) sum = sum + a[j] * b[j];
    return sum;
}

void matVecReal(double* result, const double* matrix, const double* vector, std::int32_t rows,
                std::int32_t cols) {
    if (rows <= 0) return;
    // Clearing gives each row its +0 start, so a product of -0 still ends as +0; without columns
    // the result stays zero.
    for (std::int32_t i = 0; i < rows; ++i) result[i] = 0.0;
    for (std::int32_t j = 0; j < cols; ++j) {
        // Widened before multiplying: with 50000 rows, column 49999 starts at element 2499950000,
        // beyond 32 bits.
        const double* column = matrix + static_cast<std::int64_t>(j) * rows;
        const double v = vector[j];
        std::int32_t i = 0;
        for (; rows - i >= 4; i += 4) {
            result[i] = column[i] * v + result[i];
            result[i + 1] = column[i + 1] * v + result[i + 1];
            result[i + 2] = column[i + 2] * v + result[i + 2];
            result[i + 3] = column[i + 3] * v + result[i + 3];
        }
        for (; i < rows; ++i) result[i] = column[i] * v + result[i];
    }
}

namespace {

typedef double DoublePair __attribute__((vector_size(16)));

// True when the two half-open ranges share an element; ranges that merely touch, such as b = a +
// count, do not.
bool overlaps(const double* a, const double* b, std::int32_t count) {
    return a < b + count && b < a + count;
}

}  // namespace

void addReal(double* result, const double* first, const double* second, std::int32_t count) {
    if (count <= 0) return;
    std::int32_t i = 0;
    // The pair loop reads four elements before storing them, so with result one past first it
    // would miss sums just written. Overlapping calls, in-place ones included, leave i at 0 for
    // the scalar loops.
    if (!overlaps(result, first, count) && !overlaps(result, second, count)) {
        // Two independent sums per step: each element is still first + second.
        for (; count - i >= 4; i += 4) {
            DoublePair f0, f1, s0, s1;
            // memcpy lets the pairs load from addresses that are not 16-byte aligned.
            std::memcpy(&f0, first + i, sizeof f0);
            std::memcpy(&f1, first + i + 2, sizeof f1);
            std::memcpy(&s0, second + i, sizeof s0);
            std::memcpy(&s1, second + i + 2, sizeof s1);
            const DoublePair r0 = f0 + s0;
            const DoublePair r1 = f1 + s1;
            std::memcpy(result + i, &r0, sizeof r0);
            std::memcpy(result + i + 2, &r1, sizeof r1);
        }
    }
    for (; count - i >= 4; i += 4) {
        result[i] = first[i] + second[i];
        result[i + 1] = first[i + 1] + second[i + 1];
        result[i + 2] = first[i + 2] + second[i + 2];
        result[i + 3] = first[i + 3] + second[i + 3];
    }
    for (; i < count; ++i) result[i] = first[i] + second[i];
}
