// The planner (call_plan.h). Every rule of where a call is cut is here; the
// figures that chose its constants are in docs/performance.md.
#include "call_plan.h"

#include <algorithm>

#include "call_threads.h"

namespace engine {

bool planCall(const PlanRequest& request, Plan* p) {
    if (!readView(request.x, &p->x) || !readView(request.zi, &p->zi) ||
        !readView(request.y, &p->y) || !readView(request.zf, &p->zf))
        return false;
    p->anyComplex = request.systemComplex || p->x.complex || p->zi.complex;
    if (p->y.complex != p->anyComplex || p->zf.complex != p->anyComplex) return false;
    if (p->y.ndim != p->x.ndim || p->zf.ndim != p->zi.ndim) return false;
    for (std::int32_t d = 0; d < p->x.ndim; ++d)
        if (p->y.dims[d] != p->x.dims[d]) return false;
    for (std::int32_t d = 0; d < p->zi.ndim; ++d)
        if (p->zf.dims[d] != p->zi.dims[d]) return false;
    p->rows = p->x.rows;
    p->cols = p->x.channels;
    p->states = p->zi.rows;
    // Calls whose counts a tile would check differently (beyond the
    // module's 32-bit counts, or ZI's columns not X's) run whole.
    const bool counted = p->rows <= kCountLimit && p->cols <= kCountLimit &&
                         p->states <= kCountLimit && p->zi.channels <= kCountLimit &&
                         (p->cols == 0 || p->rows <= kCountLimit / p->cols) &&
                         (p->cols == 0 || p->states <= kCountLimit / p->cols);
    if (!counted || p->zi.channels != p->cols) {
        p->whole = true;
        return true;
    }
    p->probe = p->x.ndim > 2 || p->zi.ndim > 2 || p->cols == 0;
    const std::int64_t width =
        request.groupWidth > 0 ? request.groupWidth
                               : pilquayColumnGroupWidth(static_cast<std::int32_t>(p->states),
                                                         p->anyComplex ? 1 : 0);
    const std::int64_t samples = p->rows * p->cols;
    p->lendColumns = !p->anyComplex && p->x.fortran() && p->y.fortran();
    std::int64_t unit = width;
    if (p->lendColumns && p->states <= kSpreadMaxStates) unit = 1;
    const bool acrossRows =
        !p->lendColumns && p->x.strides[0] != static_cast<std::int64_t>(p->x.unit());
    if (acrossRows) unit = (std::max(unit, kLineChannels) + width - 1) / width * width;
    const std::int64_t units = std::max<std::int64_t>(1, (p->cols + unit - 1) / unit);
    const ThreadShare split = threadsFor(request.threads, request.cores, units, samples);
    const std::int64_t threads = split.threads, share = split.share;
    p->threads = static_cast<std::int32_t>(threads);
    std::int64_t blockUnits;
    if (p->lendColumns) {
        const std::int64_t pieces = std::min<std::int64_t>(
            {kBlocksPerThread, share, std::max<std::int64_t>(1, samples / (threads * kThreadMinSamples))});
        blockUnits = (share + pieces - 1) / pieces;
        // Spread channels share the threads evenly, but a block of them
        // holds a whole group where the thread's share does: the module
        // filters a part group's channels one by one, at half the speed or
        // less. A share below a group keeps its pieces, which even out the
        // threads.
        if (unit < width && share >= width / unit) blockUnits = std::max(blockUnits, width / unit);
        p->blockWidth = blockUnits * unit;
        p->tileRows = std::max<std::int64_t>(p->rows, 1);
    } else {
        const std::int64_t channels = !acrossRows ? kTileChannels
                                      : threads > 1 ? kTileChannelsAcrossRowsShared
                                                    : kTileChannelsAcrossRows;
        blockUnits = std::min(share, std::max<std::int64_t>(1, channels / unit));
        p->blockWidth = blockUnits * unit;
        const std::int64_t tile = p->anyComplex ? kTileSamplesComplex : kTileSamplesReal;
        p->tileRows = std::min(std::max<std::int64_t>(p->rows, 1),
                               std::max(kTileRowsMin, tile / p->blockChannels() - kTileRowsShort));
    }
    p->probe = p->probe || p->blockCount() > 1 || p->tilesPerBlock() > 1;
    return true;
}

}  // namespace engine
