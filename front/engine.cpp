// The front engine (pilquay_front.h): how one call is cut into channel
// blocks and sample tiles, on how many threads, and where its results land.
//
// The module filters every channel on its own, sample after sample, with
// nothing but the states carried from one sample to the next. So a block
// of channels filtered tile after tile, each tile's ZF the next tile's ZI,
// gives the bits of one call on the whole columns; and with a complex X or
// system the module's arithmetic does not depend on whether ZI is complex,
// so a complex ZF carried as the next ZI keeps the first tile's path (a
// real ZI enters it with +0 imaginary parts, as the complex ZF keeps them).
//
// Errors: the module's entry tests and shape checks see every extent but
// the sample count, so one call on no samples with the whole ZI (the probe)
// reports what the whole call would; after it the tiles can only succeed
// or run out of memory. Calls whose counts a tile would check differently
// (beyond the module's 32-bit counts, or ZI's columns not X's) run as one
// whole call instead.
//
// Memory: a block the engine or the host cannot allocate ends that block
// (its host arrays released as it unwinds) and stops the others from
// taking more; the lowest such block's failure is the call's, reported
// once every thread is out of the call (entry_guard.h).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "call_threads.h"
#include "entry_guard.h"
#include "pilquay_front.h"
#include "worker_pool.h"

namespace {

constexpr std::int64_t kCountLimit = INT32_MAX;
constexpr std::int32_t kMaxDims = 32;

// Samples per tile (elements of X's tile): real, X's and Y's tiles take
// 512 KiB together, half of a core's L2 here; complex, X's and Y's split
// tiles and the module's interleaved blocks for them take about 1 MiB.
// Either way a tile's call (some microseconds of host work) stays small
// beside its filtering.
constexpr std::int64_t kTileSamplesReal = std::int64_t(1) << 15;
constexpr std::int64_t kTileSamplesComplex = std::int64_t(1) << 14;
// A tile's rows: eight short of the samples over its channels, so that
// its blocks' columns do not lie a power of two apart (64 channels would
// put them 4 KiB apart, all in one set of L1, where the moves across the
// rows of a C-order X write eight rows of each in turn): 64 channels x
// 10^5 in C order, n = 1, one thread, 1.62 ns a sample against 2.03.
constexpr std::int64_t kTileRowsShort = 8;
// Channels of a tile at most: 16 where a channel's samples lie side by
// side; 64 across the rows of a C-order X, whose rows are then read and
// written in runs of 512 bytes (eight cache lines) at a time rather than in
// a pass over X and Y for every few lines of a row.
// When several threads read across the same rows, 8 channels a block (one
// cache line of each row): 64 channels x 10^5 in C order, n = 1, took 8.6
// and 5.0 ms on 2 and 4 threads so against 11.6 and 7.3 in blocks of 16.
constexpr std::int64_t kTileChannels = 16;
constexpr std::int64_t kTileChannelsAcrossRows = 64;
constexpr std::int64_t kTileChannelsAcrossRowsShared = 8;
// Whole columns lent in place: each thread's share in up to this many
// blocks, so uneven progress (other work on the machine) evens out.
constexpr std::int64_t kBlocksPerThread = 4;
// Up to this many states a real channel filtered alone runs at about
// memory speed, so lent channels are spread evenly over all the threads
// rather than in whole groups (more memory traffic in flight).
constexpr std::int64_t kSpreadMaxStates = 2;

// A caller's view read as rows x channels.
struct Matrix {
    unsigned char* data = nullptr;
    bool complex = false;
    std::int32_t ndim = 0;
    std::int64_t dims[kMaxDims] = {};
    std::int64_t strides[kMaxDims] = {};
    std::int64_t rows = 0, channels = 1;

    std::size_t unit() const { return complex ? 2 * sizeof(double) : sizeof(double); }

    // Byte offset of channel c's first element.
    std::int64_t channelOffset(std::int64_t c) const {
        std::int64_t offset = 0;
        for (std::int32_t d = 1; d < ndim && c > 0; ++d) {
            offset += (c % dims[d]) * strides[d];
            c /= dims[d];
        }
        return offset;
    }

    // Fortran order over all extents: each extent above 1 has the stride
    // of the elements before it.
    bool fortran() const {
        std::int64_t step = static_cast<std::int64_t>(unit());
        for (std::int32_t d = 0; d < ndim; ++d) {
            if (dims[d] > 1 && strides[d] != step) return false;
            step *= dims[d];
        }
        return reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0;
    }

    // The host's extents: at least two.
    std::int32_t hostDims(std::int64_t* out, std::int64_t* outStrides) const {
        const std::int32_t n = std::max(ndim, 2);
        for (std::int32_t d = 0; d < n; ++d) {
            out[d] = d < ndim ? dims[d] : 1;
            if (outStrides) outStrides[d] = d < ndim ? strides[d] : 0;
        }
        return n;
    }
};

bool readView(const pilquayView& v, Matrix* m) {
    if (v.ndim < 1 || v.ndim > kMaxDims || v.dims == nullptr || v.strides == nullptr) return false;
    m->data = static_cast<unsigned char*>(v.data);
    m->complex = v.complex != 0;
    m->ndim = v.ndim;
    m->rows = v.dims[0];
    m->channels = 1;
    bool empty = false;
    for (std::int32_t d = 0; d < v.ndim; ++d) {
        if (v.dims[d] < 0) return false;
        m->dims[d] = v.dims[d];
        m->strides[d] = v.strides[d];
        empty = empty || v.dims[d] == 0;
        if (d > 0) {
            if (v.dims[d] > 0 && m->channels > INT64_MAX / v.dims[d]) return false;
            m->channels *= v.dims[d];
        }
    }
    return empty || m->data != nullptr;
}

// text (null for none) into `to`, cut to fit, always terminated.
template <std::size_t kSize>
void copyText(char (&to)[kSize], const char* text) {
    const std::size_t n = text ? std::min(std::strlen(text), kSize - 1) : 0;
    std::memcpy(to, text ? text : "", n);
    to[n] = '\0';
}

void setMessage(pilquayOutcome* out, std::int32_t status, const char* identifier,
                const char* message) {
    out->status = status;
    copyText(out->identifier, identifier);
    copyText(out->message, message);
}

// The host could not make `what` (a host array of the call's).
void noMemory(pilquayOutcome* out, const char* what) {
    char text[sizeof out->message];
    std::snprintf(text, sizeof text, "the host could not make %s: %s", what, vhLastError());
    setMessage(out, PILQUAY_NO_MEMORY, VH_OUT_OF_MEMORY, text);
}

// v grown to at least n elements: a thread's block for `what`, or
// front::NoMemory saying how many bytes of what it needed.
template <class T>
T* grown(std::vector<T>& v, std::int64_t n, const char* what, std::int64_t c0, std::int64_t w) {
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    if (v.size() < size) {
        try {
            v.resize(size);
        } catch (const std::exception&) {
            throw front::NoMemory(n * static_cast<std::int64_t>(sizeof(T)), "%s of channels %lld..%lld",
                                  what, static_cast<long long>(c0), static_cast<long long>(c0 + w - 1));
        }
    }
    return v.data();
}

struct DestroyArray {
    void operator()(kaArray* a) const { vhArrayDestroy(a); }
};
using Array = std::unique_ptr<kaArray, DestroyArray>;
struct ReleaseCall {
    void operator()(vhCallResult* c) const { vhCallRelease(c); }
};
using Call = std::unique_ptr<vhCallResult, ReleaseCall>;

// A zero-element block still needs an address for the host.
double noElements[2];

Array borrow(bool complex, std::int32_t ndim, const std::int64_t* dims, const double* re,
             const double* im) {
    return Array(vhArrayBorrow(kaDOUBLE_CLASS, complex ? 1 : 0, ndim, dims,
                               re ? re : noElements, complex ? (im ? im : noElements + 1) : nullptr));
}

Array borrow2(bool complex, std::int64_t rows, std::int64_t cols, const double* re,
              const double* im) {
    const std::int64_t dims[2] = {rows, cols};
    return borrow(complex, 2, dims, re, im);
}

// One module call; on failure the outcome holds its report, or the no-memory
// outcome where the host could not allocate for it.
bool callModule(const pilquayRequest& request, const kaArray* x, const kaArray* zi,
                const vhPlacement* placements, Call* call, pilquayOutcome* out) {
    const kaArray* operands[PILQUAY_OPERANDS] = {request.system[0], request.system[1],
                                                 request.system[2], request.system[3], x, zi};
    if (placements && vhPlaceResults(2, placements) != 0) placements = nullptr;
    vhCallResult* raw = nullptr;
    const int failed = vhCallInto(request.module, 2, PILQUAY_OPERANDS, operands, &raw);
    if (placements) vhPlacementClear();
    call->reset(raw);
    if (failed) {
        const char* identifier = vhCallErrorId(raw);
        if (std::strcmp(identifier, VH_OUT_OF_MEMORY) == 0) {
            char text[sizeof out->message];
            std::snprintf(text, sizeof text, "%s (%s)", vhCallErrorMessage(raw), identifier);
            setMessage(out, PILQUAY_NO_MEMORY, identifier, text);
        } else {
            setMessage(out, PILQUAY_REPORTED, identifier, vhCallErrorMessage(raw));
        }
        return false;
    }
    return true;
}

std::int64_t elementsOf(const kaArray* a) {
    std::int64_t n = 1;
    for (std::int32_t d = 0; d < vhArrayNumberOfDimensions(a); ++d) n *= vhArrayDimensions(a)[d];
    return n;
}

// Whether a result holds rows x cols elements (its first extent rows) of
// the expected complexity.
bool fits(const kaArray* a, std::int64_t rows, std::int64_t cols, bool complex) {
    return a && (vhArrayIsComplex(a) != 0) == complex && vhArrayNumberOfDimensions(a) >= 1 &&
           vhArrayDimensions(a)[0] == rows && elementsOf(a) == rows * cols &&
           (rows * cols == 0 ||
            (vhArrayRealData(a) != nullptr && (!complex || vhArrayImagData(a) != nullptr)));
}

void misfit(pilquayOutcome* out, std::int64_t first, std::int64_t last) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "pilquay: the module's results for columns %lld..%lld do not fit the call",
                  static_cast<long long>(first), static_cast<long long>(last));
    setMessage(out, PILQUAY_MISFIT, "", text);
}

// Rows [r0, r0 + r) of channels [c0, c0 + w) of a view, to or from
// Fortran-order blocks of r rows (re, and im for a complex view), element
// by element through memcpy so that every bit pattern is kept. Where a
// channel's rows are apart (C order), eight rows at a time: each column of
// the block then gets a whole cache line at once, where row by row its
// stores would go to `w` lines a power of two apart that share one set of
// L1 and evict each other; and the lines a few rows ahead are asked for,
// a stride that the hardware prefetchers follow poorly.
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
    constexpr std::int64_t kRows = 8, kLine = 64, kSpanLines = 16, kAheadLines = 256;
    const std::int64_t first = offsets[0], last = offsets[w - 1];
    const bool span = first <= last && last - first < kSpanLines * kLine;
    const std::int64_t ahead =
        std::max<std::int64_t>(32, kAheadLines / (span ? (last - first) / kLine + 1 : 2)) / kRows * kRows;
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

template <bool kGather>
void moveTile(const Matrix& m, const std::int64_t* offsets, std::int64_t r0, std::int64_t r,
              std::int64_t w, double* re, double* im) {
    if (r <= 0 || w <= 0) return;
    if (m.complex) {
        moveColumns<kGather, true>(m.data, m.strides[0], offsets, r0, r, w, re, im);
    } else {
        moveColumns<kGather, false>(m.data, m.strides[0], offsets, r0, r, w, re, nullptr);
    }
}

// A thread's tile blocks, kept from call to call (a call's tiles reuse
// them, and so do the calls that follow), dropped when they grew large.
struct Blocks {
    std::vector<double> xRe, xIm, yRe, yIm, ziRe, ziIm, zfRe[2], zfIm[2];
    std::vector<std::int64_t> offsets[4];

    void trim() {
        constexpr std::size_t kKeep = std::size_t(1) << 20;  // doubles: 8 MiB
        for (auto* v : {&xRe, &xIm, &yRe, &yIm, &ziRe, &ziIm, &zfRe[0], &zfRe[1], &zfIm[0], &zfIm[1]})
            if (v->capacity() > kKeep) std::vector<double>().swap(*v);
    }
};
thread_local Blocks blocks;

// The plan of one call.
struct Plan {
    Matrix x, zi, y, zf;
    bool anyComplex = false;
    std::int64_t rows = 0, cols = 0, states = 0;
    bool whole = false;       // one module call on the whole operands
    bool lendColumns = false; // whole columns of X lent, Y's made in place
    std::int64_t tileRows = 0, blockWidth = 0;
    std::int32_t threads = 1;
    bool probe = false;

    std::int64_t blockCount() const {
        return cols == 0 ? 0 : (cols + blockWidth - 1) / blockWidth;
    }
    std::int64_t tilesPerBlock() const {
        return rows == 0 ? 1 : (rows + tileRows - 1) / tileRows;
    }
};

bool systemComplex(const pilquayRequest& r) {
    for (const kaArray* a : r.system)
        if (a && vhArrayIsComplex(a)) return true;
    return false;
}

// Reads the views and plans the call; false for views that do not fit
// each other.
bool makePlan(const pilquayRequest& request, Plan* p, std::int32_t cores) {
    if (!request.module || !readView(request.x, &p->x) || !readView(request.zi, &p->zi) ||
        !readView(request.y, &p->y) || !readView(request.zf, &p->zf))
        return false;
    for (const kaArray* a : request.system)
        if (!a) return false;
    p->anyComplex = systemComplex(request) || p->x.complex || p->zi.complex;
    if (p->y.complex != p->anyComplex || p->zf.complex != p->anyComplex) return false;
    if (p->y.ndim != p->x.ndim || p->zf.ndim != p->zi.ndim) return false;
    for (std::int32_t d = 0; d < p->x.ndim; ++d)
        if (p->y.dims[d] != p->x.dims[d]) return false;
    for (std::int32_t d = 0; d < p->zi.ndim; ++d)
        if (p->zf.dims[d] != p->zi.dims[d]) return false;
    p->rows = p->x.rows;
    p->cols = p->x.channels;
    p->states = p->zi.rows;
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
    // Across the rows of a caller's X a block of fewer than 8 channels
    // would use a part of every cache line it loads.
    const bool acrossRows =
        !p->lendColumns && p->x.strides[0] != static_cast<std::int64_t>(p->x.unit());
    if (acrossRows) unit = (std::max<std::int64_t>(unit, 8) + width - 1) / width * width;
    const std::int64_t units = std::max<std::int64_t>(1, (p->cols + unit - 1) / unit);
    const front::ThreadShare split = front::threadsFor(request.threads, cores, units, samples);
    const std::int64_t threads = split.threads, share = split.share;
    p->threads = static_cast<std::int32_t>(threads);
    std::int64_t blockUnits;
    if (p->lendColumns) {
        const std::int64_t pieces = std::min<std::int64_t>(
            {kBlocksPerThread, share, std::max<std::int64_t>(1, samples / (threads * front::kThreadMinSamples))});
        blockUnits = (share + pieces - 1) / pieces;
        // Spread channels share the threads evenly, but a block of them
        // holds a whole group where the thread's share does: the module
        // filters the channels of a part group one by one, at half the
        // speed or less (8 channels x 8 x 10^5, n = 1, one thread: 1.75 ns
        // a sample in blocks of 2 against 0.65 in one block). A share
        // below a group keeps its pieces, which even out the threads.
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
        const std::int64_t w = std::min(p->blockWidth, std::max<std::int64_t>(p->cols, 1));
        p->tileRows = std::min(std::max<std::int64_t>(p->rows, 1),
                               std::max<std::int64_t>(64, tile / w - kTileRowsShort));
    }
    p->probe = p->probe || p->blockCount() > 1 || p->tilesPerBlock() > 1;
    return true;
}

// Channels [c0, c0 + w) of X and ZI through the module, tile after tile.
// Throws front::NoMemory where a block of the thread's cannot grow.
bool runBlock(const pilquayRequest& request, const Plan& p, std::int64_t c0, std::int64_t w,
              pilquayOutcome* out) {
    Blocks& b = blocks;
    const Matrix* views[4] = {&p.x, &p.zi, &p.y, &p.zf};
    static const char* const offsetsOf[4] = {"X's channel offsets", "ZI's channel offsets",
                                             "Y's channel offsets", "ZF's channel offsets"};
    std::int64_t* offsets[4];
    for (int v = 0; v < 4; ++v) {
        offsets[v] = grown(b.offsets[v], std::max<std::int64_t>(w, 1), offsetsOf[v], c0, w);
        for (std::int64_t j = 0; j < w; ++j) offsets[v][j] = views[v]->channelOffset(c0 + j);
    }
    auto sized = [&](std::vector<double>& v, std::int64_t n, const char* what) {
        return grown(v, n, what, c0, w);
    };
    const bool cx = p.anyComplex;
    const std::int64_t states = p.states, tileRows = p.tileRows;
    const std::int64_t tileElements = std::min(tileRows, std::max<std::int64_t>(p.rows, 1)) * w;
    double* ziRe = sized(b.ziRe, states * w, "ZI's block");
    double* ziIm = p.zi.complex ? sized(b.ziIm, states * w, "ZI's imaginary block") : nullptr;
    double* zfRe[2] = {sized(b.zfRe[0], states * w, "ZF's blocks"),
                       sized(b.zfRe[1], states * w, "ZF's blocks")};
    double* zfIm[2] = {cx ? sized(b.zfIm[0], states * w, "ZF's imaginary blocks") : nullptr,
                       cx ? sized(b.zfIm[1], states * w, "ZF's imaginary blocks") : nullptr};
    double* xRe = p.lendColumns ? nullptr : sized(b.xRe, tileElements, "X's tile");
    double* xIm = p.x.complex ? sized(b.xIm, tileElements, "X's imaginary tile") : nullptr;
    double* yRe = p.lendColumns ? nullptr : sized(b.yRe, tileElements, "Y's tile");
    double* yIm = cx ? sized(b.yIm, tileElements, "Y's imaginary tile") : nullptr;

    moveTile<true>(p.zi, offsets[1], 0, states, w, ziRe, ziIm);
    Array zi = borrow2(p.zi.complex, states, w, ziRe, ziIm);
    if (!zi) return noMemory(out, "a tile's ZI"), false;
    const std::int64_t ziDims[2] = {states, w};
    double* lastRe = nullptr;
    double* lastIm = nullptr;
    for (std::int64_t r0 = 0, t = 0; r0 < p.rows || t == 0; r0 += tileRows, ++t) {
        const std::int64_t r = std::min(tileRows, p.rows - r0);
        Array x;
        double* yAt = yRe;
        if (p.lendColumns) {
            x = borrow2(false, r, w, reinterpret_cast<double*>(p.x.data + offsets[0][0]), nullptr);
            yAt = reinterpret_cast<double*>(p.y.data + offsets[2][0]);
        } else {
            moveTile<true>(p.x, offsets[0], r0, r, w, xRe, xIm);
            x = borrow2(p.x.complex, r, w, xRe, xIm);
        }
        if (!x) return noMemory(out, "a tile's X"), false;
        double* zRe = zfRe[t % 2];
        double* zIm = zfIm[t % 2];
        const std::int64_t yDims[2] = {r, w};
        const vhPlacement placements[2] = {
            {kaDOUBLE_CLASS, cx ? 1 : 0, 2, yDims, yAt, yIm, r * w,
             p.lendColumns && request.yZeroed ? 1 : 0},
            {kaDOUBLE_CLASS, cx ? 1 : 0, 2, ziDims, zRe, zIm, states * w, 0}};
        const bool place = r * w > 0 && states * w > 0;
        Call call;
        if (!callModule(request, x.get(), zi.get(), place ? placements : nullptr, &call, out))
            return false;
        const kaArray* y = vhCallResultArray(call.get(), 0);
        const kaArray* zf = vhCallResultArray(call.get(), 1);
        if (!fits(y, r, w, cx) || !fits(zf, states, w, cx)) return misfit(out, c0, c0 + w), false;
        const auto* yRes = static_cast<double*>(vhArrayRealData(y));
        const auto* yResIm = cx ? static_cast<double*>(vhArrayImagData(y)) : nullptr;
        if (p.lendColumns) {
            if (yRes != yAt && r * w > 0)
                std::memcpy(yAt, yRes, static_cast<std::size_t>(r * w) * sizeof(double));
        } else {
            moveTile<false>(p.y, offsets[2], r0, r, w, const_cast<double*>(yRes),
                            const_cast<double*>(yResIm));
        }
        const auto* zfRes = static_cast<double*>(vhArrayRealData(zf));
        if (zfRes != zRe && states * w > 0) {
            std::memcpy(zRe, zfRes, static_cast<std::size_t>(states * w) * sizeof(double));
            if (cx) {
                std::memcpy(zIm, vhArrayImagData(zf), static_cast<std::size_t>(states * w) * sizeof(double));
            }
        }
        call.reset();
        lastRe = zRe, lastIm = zIm;
        if (r0 + r >= p.rows) break;
        zi = borrow2(cx, states, w, zRe, zIm);
        if (!zi) return noMemory(out, "a tile's ZI"), false;
    }
    zi.reset();
    moveTile<false>(p.zf, offsets[3], 0, states, w, lastRe, lastIm);
    return true;
}

// A view's elements as a host array of its own (the host's extents); `what`
// names it.
Array hostCopy(const Matrix& m, bool mayLend, const char* what, pilquayOutcome* out) {
    std::int64_t dims[kMaxDims], strides[kMaxDims];
    const std::int32_t n = m.hostDims(dims, strides);
    if (mayLend && !m.complex && m.fortran()) {
        Array a = borrow(false, n, dims, reinterpret_cast<double*>(m.data), nullptr);
        if (!a) noMemory(out, what);
        return a;
    }
    kaArray* made = nullptr;
    if (vhArrayCreateInto(kaDOUBLE_CLASS, m.complex ? 1 : 0, n, dims, &made)) {
        noMemory(out, what);
        return nullptr;
    }
    Array a(made);
    const unsigned char* re = m.data ? m.data : reinterpret_cast<unsigned char*>(noElements);
    if (vhArrayCopyInStrided(made, re, m.complex ? re + sizeof(double) : nullptr, strides)) {
        noMemory(out, what);
        return nullptr;
    }
    return a;
}

// The module on no samples of X's channels with the whole ZI: the whole
// call's checks.
bool probe(const pilquayRequest& request, const Plan& p, pilquayOutcome* out) {
    std::int64_t dims[kMaxDims];
    const std::int32_t n = p.x.hostDims(dims, nullptr);
    dims[0] = 0;
    Array x = borrow(p.x.complex, n, dims, nullptr, nullptr);
    if (!x) return noMemory(out, "the probe's X"), false;
    Array zi = hostCopy(p.zi, true, "ZI's copy", out);
    if (!zi) return false;
    Call call;
    return callModule(request, x.get(), zi.get(), nullptr, &call, out);
}

// One module call on the whole operands, its results copied into Y and ZF.
bool wholeCall(const pilquayRequest& request, const Plan& p, pilquayOutcome* out) {
    Array x = hostCopy(p.x, true, "X's copy", out);
    if (!x) return false;
    Array zi = hostCopy(p.zi, true, "ZI's copy", out);
    if (!zi) return false;
    Call call;
    if (!callModule(request, x.get(), zi.get(), nullptr, &call, out)) return false;
    x.reset(), zi.reset();
    const kaArray* y = vhCallResultArray(call.get(), 0);
    const kaArray* zf = vhCallResultArray(call.get(), 1);
    if (!fits(y, p.rows, p.cols, p.anyComplex) || !fits(zf, p.states, p.zf.channels, p.anyComplex))
        return misfit(out, 0, p.cols), false;
    auto scatter = [](const Matrix& m, const kaArray* a, const char* what) {
        std::vector<std::int64_t> offsets;
        grown(offsets, std::max<std::int64_t>(m.channels, 1), what, 0, m.channels);
        for (std::int64_t c = 0; c < m.channels; ++c) offsets[static_cast<std::size_t>(c)] = m.channelOffset(c);
        moveTile<false>(m, offsets.data(), 0, m.rows, m.channels, static_cast<double*>(vhArrayRealData(a)),
                        m.complex ? static_cast<double*>(vhArrayImagData(a)) : nullptr);
    };
    scatter(p.y, y, "Y's channel offsets");
    scatter(p.zf, zf, "ZF's channel offsets");
    return true;
}

// The cores the call may use: read only when it may use more than one and
// is large enough to split (reading them is a system call).
std::int32_t coresFor(const pilquayRequest* request) {
    if (!request || request->threads == 1) return 1;
    std::int64_t samples = 1;
    for (std::int32_t d = 0; d < request->x.ndim && d < kMaxDims; ++d)
        samples = request->x.dims[d] > 0 && samples <= INT64_MAX / request->x.dims[d]
                      ? samples * request->x.dims[d] : (request->x.dims[d] == 0 ? 0 : INT64_MAX);
    return front::coresFor(request->threads, samples);
}

std::int32_t filter(const pilquayRequest* request, pilquayOutcome* out) {
    setMessage(out, PILQUAY_DONE, "", "");
    Plan plan;
    if (!request || !makePlan(*request, &plan, coresFor(request))) {
        setMessage(out, PILQUAY_MISFIT, "", "pilquay: the call's arrays do not fit each other");
        return out->status;
    }
    if (plan.whole) return wholeCall(*request, plan, out), out->status;
    if (plan.probe && !probe(*request, plan, out)) return out->status;
    const std::int64_t count = plan.blockCount();
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::int64_t failedAt = count;
    auto work = [&] {
        pilquayOutcome mine;
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) break;
            const std::int64_t k = next.fetch_add(1);
            if (k >= count) break;
            const std::int64_t c0 = k * plan.blockWidth;
            const std::int64_t w = std::min(plan.blockWidth, plan.cols - c0);
            const bool done = front::guard(
                [&] { return runBlock(*request, plan, c0, w, &mine); },
                [&](const front::Failure& f) { return front::setFailure(&mine, f), false; });
            if (!done) {
                std::lock_guard<std::mutex> hold(lock);
                if (k < failedAt) failedAt = k, *out = mine;
                stop = true;
                break;
            }
        }
        blocks.trim();
    };
    front::runShared(plan.threads - 1, work);
    return out->status;
}

}  // namespace

extern "C" int32_t pilquayFilter(const pilquayRequest* request, pilquayOutcome* out) {
    return front::guardOutcome(out, [&] { return filter(request, out); });
}

namespace {

std::int64_t doubles(bool complex) { return complex ? 16 : 8; }

// What probe() allocates: ZI's copy, and the module's ZF (and for complex
// data its interleaved ZI and ZF).
std::int64_t probeBytes(const Plan& p) {
    const std::int64_t z = p.states * p.zi.channels;
    return z * doubles(p.zi.complex) + z * doubles(p.anyComplex) + (p.anyComplex ? 2 * z * 16 : 0);
}

// What one thread's runBlock() allocates for a block: its tile blocks and
// the module's scratch blocks for one tile (interleaved X, ZI and output
// of a complex path; results placed in the tile blocks).
std::int64_t blockBytes(const Plan& p) {
    const std::int64_t w = std::min(p.blockWidth, std::max<std::int64_t>(p.cols, 1));
    const std::int64_t tile = std::min(p.tileRows, std::max<std::int64_t>(p.rows, 1)) * w;
    const std::int64_t z = p.states * w;
    std::int64_t bytes = z * doubles(p.zi.complex) + 2 * z * doubles(p.anyComplex);
    if (!p.lendColumns) bytes += tile * doubles(p.x.complex) + tile * doubles(p.anyComplex);
    if (p.anyComplex) bytes += (p.x.complex ? tile * 16 : 0) + 2 * z * 16 + tile * 16;
    return bytes;
}

// What wholeCall() allocates: X's and ZI's copies, the module's results
// and a complex path's interleaved X, ZI and output.
std::int64_t wholeBytes(const Plan& p) {
    const std::int64_t xs = p.rows * p.cols, z = p.states * p.zi.channels;
    std::int64_t bytes = (!p.x.complex && p.x.fortran() ? 0 : xs * doubles(p.x.complex)) +
                         (!p.zi.complex && p.zi.fortran() ? 0 : z * doubles(p.zi.complex)) +
                         (xs + z) * doubles(p.anyComplex);
    if (p.anyComplex) bytes += (p.x.complex ? xs * 16 : 0) + z * 16 + xs * 16;
    return bytes;
}

}  // namespace

extern "C" int64_t pilquayCallBytes(const pilquayRequest* request) {
    return front::guard(
        [&]() -> std::int64_t {
            Plan plan;
            if (!request || !makePlan(*request, &plan, coresFor(request))) return 0;
            if (plan.whole) return wholeBytes(plan);
            return (plan.probe ? probeBytes(plan) : 0) + plan.threads * blockBytes(plan);
        },
        [](const front::Failure&) -> std::int64_t { return 0; });
}
