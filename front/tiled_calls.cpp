// The column-block call for a real X in the caller's own strided layout
// (numpy's C order, where the channels are the fast axis): the block's
// columns are moved into Fortran order a tile of samples at a time, in
// blocks that stay in cache, and the module filters tile after tile with the
// states carried from one tile's ZF to the next tile's ZI. The recursion
// runs sample after sample with nothing but the states between samples, so
// this gives the bits of one call on the whole columns.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pilquay_front.h"
#include "placed_call.h"

#include "entry/operand_survey.h"

namespace {

struct Destroy {
    void operator()(kaArray* array) const { vhArrayDestroy(array); }
};
using Owned = std::unique_ptr<kaArray, Destroy>;

// Samples per tile: X's tile and Y's tile together take 512 KiB, half of a
// core's L2 here, and a tile's call (some microseconds of host work)
// stays small beside its filtering.
constexpr int64_t kTileSamples = int64_t(1) << 15;

int64_t columnsOf(const kaArray* array) {
    const int64_t* dims = vhArrayDimensions(array);
    int64_t columns = 1;
    for (int32_t d = 1; d < vhArrayNumberOfDimensions(array); ++d) columns *= dims[d];
    return columns;
}

// Rows [r0, r0 + count) of columns [first, first + width) of the caller's X
// into a Fortran-order tile, element by element through memcpy so that
// every bit pattern is kept. Eight rows at a time: each column of the tile
// then gets a whole cache line at once, where row by row its stores would
// go to `width` lines a power of two apart that share one set of L1 and
// evict each other.
void gatherTile(const unsigned char* x, int64_t rowStride, int64_t colStride, int64_t r0,
                int64_t count, int64_t first, int64_t width, double* tile) {
    constexpr int64_t kRows = 8;
    // Each row's piece is a cache line or two far from the last one, a
    // stride that the hardware prefetchers follow poorly: the lines a few
    // rows ahead are asked for explicitly.
    constexpr int64_t kAhead = 32;
    const unsigned char* base = x + r0 * rowStride + first * colStride;
    for (int64_t i0 = 0; i0 < count; i0 += kRows) {
        const int64_t rowsHere = std::min(kRows, count - i0);
        for (int64_t i = i0; i < i0 + rowsHere && i + kAhead < count; ++i) {
            const unsigned char* ahead = base + (i + kAhead) * rowStride;
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + (width - 1) * colStride);
        }
        for (int64_t j = 0; j < width; ++j) {
            const unsigned char* from = base + i0 * rowStride + j * colStride;
            double* to = tile + j * count + i0;
            for (int64_t i = 0; i < rowsHere; ++i)
                std::memcpy(to + i, from + i * rowStride, sizeof(double));
        }
    }
}

bool isReal(const kaArray* a, int64_t rows, int64_t cols) {
    return a && !vhArrayIsComplex(a) && vhArrayDimensions(a)[0] == rows && columnsOf(a) == cols;
}

}  // namespace

extern "C" int pilquayCallTiledColumnsInto(const vhModule* module, int32_t inputCount,
                                           const kaArray* const* inputs, const void* x,
                                           int64_t rows, int64_t rowStride, int64_t colStride,
                                           int64_t first, int64_t last, double* yOut,
                                           double* zfOut, int zeroed, vhCallResult** out) {
    *out = nullptr;
    if (inputCount < kOperandCount || first < 0 || last < first || rows < 0 ||
        (x == nullptr && rows > 0) ||
        columnsOf(inputs[kOperandZI]) < last || vhArrayIsComplex(inputs[kOperandZI])) {
        return 2;
    }
    const int64_t width = last - first;
    const int64_t states = vhArrayDimensions(inputs[kOperandZI])[0];
    const int64_t tileRows = std::max<int64_t>(64, kTileSamples / std::max<int64_t>(width, 1));
    const int64_t tiles = rows == 0 ? 1 : (rows + tileRows - 1) / tileRows;
    std::vector<double> xTile, yTile, zfTiles[2];
    try {
        xTile.resize(static_cast<std::size_t>(std::min(rows, tileRows) * width));
        yTile.resize(xTile.size());
        for (auto& z : zfTiles) z.resize(static_cast<std::size_t>(states * width));
    } catch (...) {
        return 2;
    }
    // ZI of the first tile: the block's own columns of ZI, lent.
    const int64_t ziDims[2] = {states, width};
    Owned zi(vhArrayBorrow(vhArrayClass(inputs[kOperandZI]), 0, 2, ziDims,
                           static_cast<const double*>(vhArrayRealData(inputs[kOperandZI])) +
                               first * states,
                           nullptr));
    if (!zi) return 2;
    std::vector<const kaArray*> operands(inputs, inputs + inputCount);
    const auto* source = static_cast<const unsigned char*>(x);
    for (int64_t t = 0; t < tiles; ++t) {
        const int64_t r0 = t * tileRows;
        const int64_t count = std::min(tileRows, rows - r0);
        gatherTile(source, rowStride, colStride, r0, count, first, width, xTile.data());
        const int64_t xDims[2] = {count, width};
        Owned xt(vhArrayBorrow(kaDOUBLE_CLASS, 0, 2, xDims, xTile.data(), nullptr));
        if (!xt) return 2;
        operands[kOperandX] = xt.get();
        operands[kOperandZI] = zi.get();
        // Y into the tile (then copied into its place in yOut), ZF into the
        // next tile's ZI, and the last tile's ZF in place in zfOut.
        const bool lastTile = t + 1 == tiles;
        double* zfAt = lastTile ? zfOut + first * states : zfTiles[t % 2].data();
        const vhPlacement placements[2] = {
            {kaDOUBLE_CLASS, 0, 2, xDims, yTile.data(), nullptr, count * width, 0},
            {kaDOUBLE_CLASS, 0, 2, ziDims, zfAt, nullptr, states * width, lastTile && zeroed}};
        const int code = callPlaced(module, operands, placements, out);
        if (code != 0) return code;
        const kaArray* y = vhCallResultArray(*out, 0);
        const kaArray* zf = vhCallResultArray(*out, 1);
        if (!isReal(y, count, width) || !isReal(zf, states, width) ||
            vhArrayPlacement(zf) != 1) {
            vhCallReleaseAt(out);
            return 3;
        }
        const double* yData = static_cast<const double*>(vhArrayRealData(y));
        for (int64_t j = 0; j < width && count > 0; ++j)
            std::memcpy(yOut + (first + j) * rows + r0, yData + j * count,
                        static_cast<std::size_t>(count) * sizeof(double));
        vhCallReleaseAt(out);
        zi.reset(vhArrayBorrow(kaDOUBLE_CLASS, 0, 2, ziDims, zfAt, nullptr));
        if (!zi) return 2;
    }
    return 0;
}
