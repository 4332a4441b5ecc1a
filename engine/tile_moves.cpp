// The tile moves (tile_moves.h): the four layouts of a view's rows, each
// with its own loop. Where a channel's rows are apart (C order), eight rows
// at a time: each column of the block then gets a whole cache line at
// once, where row by row its stores would go to `w` lines a power of two
// apart that share one set of L1 and evict each other; and the lines a few
// rows ahead are asked for, a stride the hardware prefetchers follow
// poorly. The figures that chose the constants are in docs/performance.md.
#include "tile_moves.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

// Rows moved at a time across rows: a cache line of each block column.
constexpr std::int64_t kRows = 8;
// Bytes of a cache line.
constexpr std::int64_t kLine = 64;
// A row's span of channels up to this many lines is prefetched line by
// line; a longer one only at its first and last line.
constexpr std::int64_t kSpanLines = 16;
// Lines asked for ahead of the rows being moved, over all the lines a row
// asks for: enough loads in flight to cover the memory's latency.
constexpr std::int64_t kAheadLines = 256;
// Rows ahead at least, for a wide span.
constexpr std::int64_t kAheadRowsMin = 32;

// Two doubles in a vector register: loads and stores of them keep every
// bit pattern, NaN payloads included (no arithmetic touches them).
typedef double Pair __attribute__((vector_size(16), aligned(8)));

// The 2 x 2 block (a0 a1 / b0 b1) at rows a and b into columns: (a0 b0) to
// c, (a1 b1) to d. The same move takes columns back into rows.
inline void transposePairs(const double* a, const double* b, double* c, double* d) {
    Pair x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    const Pair lo = __builtin_shufflevector(x, y, 0, 2), hi = __builtin_shufflevector(x, y, 1, 3);
    std::memcpy(c, &lo, sizeof lo);
    std::memcpy(d, &hi, sizeof hi);
}

// Rows [r0, r0 + r) of w channels (offsets) of a view with row stride s0,
// to (kGather) or from Fortran-order blocks of r rows, in one of four
// layouts: real rows side by side (one memcpy a column); complex pairs
// side by side (a loop of doubles the compiler vectorizes); one channel
// with its rows apart (element by element); and rows apart across several
// channels (eight rows at a time, prefetched ahead, adjacent real channel
// pairs as 2 x 2 transposes).
template <bool kGather, bool kComplex>
void moveColumns(unsigned char* const data, const std::int64_t s0, const std::int64_t* offsets,
                 const std::int64_t r0, const std::int64_t r, const std::int64_t w,
                 double* const re, double* const im) {
    constexpr std::int64_t kD = sizeof(double);
    constexpr std::int64_t kUnit = kComplex ? 2 * kD : kD;
    if (!kComplex && s0 == kD) {
        for (std::int64_t j = 0; j < w; ++j) {
            unsigned char* at = data + offsets[j] + r0 * s0;
            if (kGather) {
                std::memcpy(re + j * r, at, static_cast<std::size_t>(r * kD));
            } else {
                std::memcpy(at, re + j * r, static_cast<std::size_t>(r * kD));
            }
        }
        return;
    }
    // One element's parts between the view and the blocks.
    auto move = [](unsigned char* at, double* outRe, double* outIm) {
        if (kGather) {
            std::memcpy(outRe, at, kD);
            if (kComplex) std::memcpy(outIm, at + kD, kD);
        } else {
            std::memcpy(at, outRe, kD);
            if (kComplex) std::memcpy(at + kD, outIm, kD);
        }
    };
    if (kComplex && s0 == kUnit) {
        // Pairs side by side: plain loads and stores of doubles (which keep
        // every bit, NaN payloads included), which the compiler vectorizes.
        for (std::int64_t j = 0; j < w; ++j) {
            unsigned char* at = data + offsets[j] + r0 * s0;
            if (reinterpret_cast<std::uintptr_t>(at) % alignof(double) != 0) {
                for (std::int64_t i = 0; i < r; ++i) move(at + i * s0, re + j * r + i, im + j * r + i);
                continue;
            }
            double* pairs = reinterpret_cast<double*>(at);
            double* __restrict outRe = re + j * r;
            double* __restrict outIm = im + j * r;
            for (std::int64_t i = 0; i < r; ++i) {
                if (kGather) {
                    outRe[i] = pairs[2 * i];
                    outIm[i] = pairs[2 * i + 1];
                } else {
                    pairs[2 * i] = outRe[i];
                    pairs[2 * i + 1] = outIm[i];
                }
            }
        }
        return;
    }
    if (s0 == kUnit || w == 1) {
        for (std::int64_t j = 0; j < w; ++j) {
            unsigned char* at = data + offsets[j] + r0 * s0;
            double* outRe = re + j * r;
            double* outIm = kComplex ? im + j * r : nullptr;
            for (std::int64_t i = 0; i < r; ++i, at += s0)
                move(at, outRe + i, kComplex ? outIm + i : nullptr);
        }
        return;
    }
    // Every line of a row's span is asked for where the span is short
    // (channels side by side), the first and last of it otherwise; about
    // kAheadLines lines ahead, so that a narrow block (one line a row, as
    // a thread's share of a C-order X is) keeps as many loads in flight
    // as a wide one.
    const std::int64_t first = offsets[0], last = offsets[w - 1];
    const bool span = first <= last && last - first < kSpanLines * kLine;
    const std::int64_t ahead =
        std::max(kAheadRowsMin, kAheadLines / (span ? (last - first) / kLine + 1 : 2)) / kRows * kRows;
    for (std::int64_t i0 = 0; i0 < r; i0 += kRows) {
        const std::int64_t here = std::min(kRows, r - i0);
        unsigned char* const rows = data + (r0 + i0) * s0;
        if (kGather && i0 + ahead + kRows <= r) {
            for (std::int64_t i = 0; i < kRows; ++i) {
                const unsigned char* later = rows + (i + ahead) * s0;
                if (span) {
                    for (std::int64_t at = first; at <= last; at += kLine) __builtin_prefetch(later + at);
                } else {
                    __builtin_prefetch(later + first);
                }
                __builtin_prefetch(later + last);
            }
        }
        for (std::int64_t j = 0; j < w; ++j) {
            unsigned char* at = rows + offsets[j];
            double* outRe = re + j * r + i0;
            double* outIm = kComplex ? im + j * r + i0 : nullptr;
            if (!kComplex && here == kRows && j + 1 < w && offsets[j + 1] == offsets[j] + kD &&
                reinterpret_cast<std::uintptr_t>(at) % alignof(double) == 0 && s0 % kD == 0) {
                // Two channels side by side: eight rows of them as four
                // 2 x 2 transposes, two loads and two stores each.
                double* next = outRe + r;
                for (std::int64_t i = 0; i < kRows; i += 2) {
                    auto* row0 = reinterpret_cast<double*>(at + i * s0);
                    auto* row1 = reinterpret_cast<double*>(at + (i + 1) * s0);
                    if (kGather) {
                        transposePairs(row0, row1, outRe + i, next + i);
                    } else {
                        transposePairs(outRe + i, next + i, row0, row1);
                    }
                }
                ++j;
                continue;
            }
            if (here == kRows) {
                for (std::int64_t i = 0; i < kRows; ++i)
                    move(at + i * s0, outRe + i, kComplex ? outIm + i : nullptr);
            } else {
                for (std::int64_t i = 0; i < here; ++i)
                    move(at + i * s0, outRe + i, kComplex ? outIm + i : nullptr);
            }
        }
    }
}

}  // namespace

void gatherTile(const Matrix& m, const std::int64_t* offsets, std::int64_t r0, std::int64_t r,
                std::int64_t w, double* re, double* im) {
    if (r <= 0 || w <= 0) return;
    if (m.complex) {
        moveColumns<true, true>(m.data, m.strides[0], offsets, r0, r, w, re, im);
    } else {
        moveColumns<true, false>(m.data, m.strides[0], offsets, r0, r, w, re, nullptr);
    }
}

void scatterTile(const Matrix& m, const std::int64_t* offsets, std::int64_t r0, std::int64_t r,
                 std::int64_t w, const double* re, const double* im) {
    if (r <= 0 || w <= 0) return;
    // The blocks are only read when scattering.
    auto* from = const_cast<double*>(re);
    if (m.complex) {
        moveColumns<false, true>(m.data, m.strides[0], offsets, r0, r, w, from, const_cast<double*>(im));
    } else {
        moveColumns<false, false>(m.data, m.strides[0], offsets, r0, r, w, from, nullptr);
    }
}

}  // namespace engine
