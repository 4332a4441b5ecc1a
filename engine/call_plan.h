#ifndef ENGINE_CALL_PLAN_H
#define ENGINE_CALL_PLAN_H

// The planner: where one call is cut. From the views' extents, strides and
// complexities, the threads asked for and the cores there are, and the
// module's group width, it decides whether the call runs whole, whether a
// probe goes first, how many channels a block holds, how many rows a tile,
// and on how many threads the blocks run. It reads no element, calls no
// module and makes no host array: a pure function of its request, so that
// its table of cases runs without a module (tests/engine/call_plan_test.cpp).
//
// Blocks are channels [k * blockWidth, (k + 1) * blockWidth) cut at cols,
// taken in order by the threads; a block's tiles are rows [t * tileRows,
// (t + 1) * tileRows) cut at rows, in order, each tile's ZF the next one's
// ZI. With lendColumns a block's tile is its whole columns, lent in place.
#include <cstdint>

#include "strided_view.h"

namespace engine {

// The module's counts are 32-bit: a call with more runs as one whole call,
// whose checks then are the module's own.
constexpr std::int64_t kCountLimit = INT32_MAX;
// Samples per tile (elements of X's tile). Real: X's and Y's tiles take
// 512 KiB together, half of a core's L2.
constexpr std::int64_t kTileSamplesReal = std::int64_t(1) << 15;
// Complex: X's and Y's split tiles and the module's interleaved blocks for
// them take about 1 MiB.
constexpr std::int64_t kTileSamplesComplex = std::int64_t(1) << 14;
// Rows a tile is cut short by, so that its columns do not lie a power of
// two apart (in one set of L1, evicting each other as rows are moved).
constexpr std::int64_t kTileRowsShort = 8;
// Rows of a tile at least: a tile's call (some microseconds of host work)
// stays small beside its filtering.
constexpr std::int64_t kTileRowsMin = 64;
// Channels of a tile at most where a channel's samples lie side by side.
constexpr std::int64_t kTileChannels = 16;
// Across the rows of a C-order X on one thread: rows read and written in
// runs of 512 bytes (eight cache lines), not a pass for every few lines.
constexpr std::int64_t kTileChannelsAcrossRows = 64;
// Across the rows on several threads: one cache line of each row a block,
// so the threads do not share lines.
constexpr std::int64_t kTileChannelsAcrossRowsShared = 8;
// Doubles in a cache line: a block across rows holds at least this many
// channels, else it uses a part of every line it loads.
constexpr std::int64_t kLineChannels = 8;
// Whole columns lent in place: each thread's share in up to this many
// blocks, so uneven progress (other work on the machine) evens out.
constexpr std::int64_t kBlocksPerThread = 4;
// Up to this many states a real channel filtered alone runs at memory
// speed, so lent channels are spread over all the threads, not whole groups.
constexpr std::int64_t kSpreadMaxStates = 2;

// What the planner reads: the views (only extents, strides, complexities
// and whether data is there), whether any system matrix is complex, the
// threads asked for (pilquayRequest.threads), the cores the call may use,
// and the module's group width (0: pilquayColumnGroupWidth's).
struct PlanRequest {
    pilquayView x, zi, y, zf;
    bool systemComplex = false;
    std::int32_t threads = 0, cores = 1, groupWidth = 0;
};

// The plan of one call.
struct Plan {
    Matrix x, zi, y, zf;
    bool anyComplex = false;
    std::int64_t rows = 0, cols = 0, states = 0;
    bool whole = false;        // one module call on the whole operands
    bool lendColumns = false;  // whole columns of X lent, Y's made in place
    std::int64_t tileRows = 0, blockWidth = 0;
    std::int32_t threads = 1;
    bool probe = false;  // a call on no samples with the whole ZI first

    std::int64_t blockCount() const { return cols == 0 ? 0 : (cols + blockWidth - 1) / blockWidth; }
    std::int64_t tilesPerBlock() const { return rows == 0 ? 1 : (rows + tileRows - 1) / tileRows; }
    // Channels of the widest block and elements of the largest tile.
    std::int64_t blockChannels() const { return std::min(blockWidth, std::max<std::int64_t>(cols, 1)); }
    std::int64_t tileElements() const {
        return std::min(tileRows, std::max<std::int64_t>(rows, 1)) * blockChannels();
    }
};

// The plan of the request; false for views that do not fit each other.
bool planCall(const PlanRequest& request, Plan* plan);

}  // namespace engine

#endif
