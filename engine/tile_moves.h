#ifndef ENGINE_TILE_MOVES_H
#define ENGINE_TILE_MOVES_H

// The tile moves: rows [r0, r0 + r) of w channels of a caller's view, to
// (gather) or from (scatter) Fortran-order blocks of r rows, re and, for a
// complex view, im. Every element is moved as bits (memcpy or vector loads
// and stores, no arithmetic), so every pattern, NaN payloads included, is
// kept. offsets[j] is channel j's byte offset (Matrix::channelOffset).
#include <cstdint>

#include "strided_view.h"

namespace engine {

void gatherTile(const Matrix& m, const std::int64_t* offsets, std::int64_t r0, std::int64_t r,
                std::int64_t w, double* re, double* im);
void scatterTile(const Matrix& m, const std::int64_t* offsets, std::int64_t r0, std::int64_t r,
                 std::int64_t w, const double* re, const double* im);

}  // namespace engine

#endif
