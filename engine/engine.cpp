// The engine's run loop (pilquay_engine.h): a call planned by the
// planner (call_plan.h: where it is cut into channel blocks and sample
// tiles, on how many threads) runs here, its blocks on the pool, each tile
// gathered and scattered by the tile moves (tile_moves.h) around one module
// call.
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

#include "call_plan.h"
#include "call_threads.h"
#include "entry_guard.h"
#include "pilquay_engine.h"
#include "tile_moves.h"
#include "worker_pool.h"

#include "entry/scratch_blocks.h"

namespace {

using engine::Matrix;
using engine::Plan;
using engine::kMaxDims;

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
// engine::NoMemory saying how many bytes of what it needed.
template <class T>
T* grown(std::vector<T>& v, std::int64_t n, const char* what, std::int64_t c0, std::int64_t w) {
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    if (v.size() < size) {
        try {
            v.resize(size);
        } catch (const std::exception&) {
            throw engine::NoMemory(n * static_cast<std::int64_t>(sizeof(T)), "%s of channels %lld..%lld",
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

// A thread's tile block kept for the calls that follow up to this many
// doubles (8 MiB), so that small calls allocate nothing.
constexpr std::size_t kKeepDoubles = std::size_t(1) << 20;

// A thread's tile blocks, kept from call to call (a call's tiles reuse
// them, and so do the calls that follow), dropped when they grew large.
struct Blocks {
    std::vector<double> xRe, xIm, yRe, yIm, ziRe, ziIm, zfRe[2], zfIm[2];
    std::vector<std::int64_t> offsets[4];

    void trim() {
        for (auto* v : {&xRe, &xIm, &yRe, &yIm, &ziRe, &ziIm, &zfRe[0], &zfRe[1], &zfIm[0], &zfIm[1]})
            if (v->capacity() > kKeepDoubles) std::vector<double>().swap(*v);
    }
};
thread_local Blocks blocks;

bool systemComplex(const pilquayRequest& r) {
    for (const kaArray* a : r.system)
        if (a && vhArrayIsComplex(a)) return true;
    return false;
}

// The request's plan (call_plan.h): false for a request without a module or
// system, or with views that do not fit each other.
bool planRequest(const pilquayRequest& request, Plan* p, std::int32_t cores) {
    if (!request.module) return false;
    for (const kaArray* a : request.system)
        if (!a) return false;
    engine::PlanRequest shape;
    shape.x = request.x, shape.zi = request.zi, shape.y = request.y, shape.zf = request.zf;
    shape.systemComplex = systemComplex(request);
    shape.threads = request.threads, shape.cores = cores, shape.groupWidth = request.groupWidth;
    return engine::planCall(shape, p);
}

// Channels [c0, c0 + w) of X and ZI through the module, tile after tile.
// Throws engine::NoMemory where a block of the thread's cannot grow.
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

    engine::gatherTile(p.zi, offsets[1], 0, states, w, ziRe, ziIm);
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
            engine::gatherTile(p.x, offsets[0], r0, r, w, xRe, xIm);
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
            engine::scatterTile(p.y, offsets[2], r0, r, w, yRes, yResIm);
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
    engine::scatterTile(p.zf, offsets[3], 0, states, w, lastRe, lastIm);
    return true;
}

// A view's elements as a host array (pilquayHostArray): lent where mayLend
// and the view is real and in Fortran order, else a copy of its own; `what`
// names it in the no-memory outcome.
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
        engine::scatterTile(m, offsets.data(), 0, m.rows, m.channels,
                           static_cast<const double*>(vhArrayRealData(a)),
                           m.complex ? static_cast<const double*>(vhArrayImagData(a)) : nullptr);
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
    return engine::coresFor(request->threads, samples);
}

std::int32_t filter(const pilquayRequest* request, pilquayOutcome* out) {
    setMessage(out, PILQUAY_DONE, "", "");
    Plan plan;
    if (!request || !planRequest(*request, &plan, coresFor(request))) {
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
            const bool done = engine::guard(
                [&] { return runBlock(*request, plan, c0, w, &mine); },
                [&](const engine::Failure& f) { return engine::setFailure(&mine, f), false; });
            if (!done) {
                std::lock_guard<std::mutex> hold(lock);
                if (k < failedAt) failedAt = k, *out = mine;
                stop = true;
                break;
            }
        }
        blocks.trim();
    };
    engine::runShared(plan.threads - 1, work);
    return out->status;
}

}  // namespace

extern "C" int32_t pilquayFilter(const pilquayRequest* request, pilquayOutcome* out) {
    return engine::guardOutcome(out, [&] { return filter(request, out); });
}

extern "C" int32_t pilquayHostArray(const pilquayView* view, int32_t mayLend, const char* what,
                                    kaArray** array, pilquayOutcome* out) {
    return engine::guardOutcome(out, [&] {
        setMessage(out, PILQUAY_DONE, "", "");
        *array = nullptr;
        Matrix m;
        if (!view || !engine::readView(*view, &m)) {
            setMessage(out, PILQUAY_MISFIT, "", "pilquay: the view is not one of doubles");
            return out->status;
        }
        *array = hostCopy(m, mayLend != 0, what ? what : "an array", out).release();
        return out->status;
    });
}

namespace {

std::int64_t doubles(bool complex) { return complex ? 16 : 8; }

// The module's scratch blocks for a call on rowsX rows of `columns`
// channels with the plan's states: a complex path's, as it requests them
// (entry/scratch_blocks.h); the real path requests none.
std::int64_t moduleScratchBytes(const pilquayRequest& r, const Plan& p, std::int64_t rowsX,
                                std::int64_t columns) {
    if (!p.anyComplex) return 0;
    const ScratchCounts counts{{elementsOf(r.system[0]), elementsOf(r.system[1]),
                                elementsOf(r.system[2]), elementsOf(r.system[3])},
                               rowsX, p.states, columns};
    return complexPathScratchBytes(systemComplex(r), p.x.complex, counts);
}

// What probe() allocates: ZI's copy and the module's ZF and scratch blocks.
std::int64_t probeBytes(const pilquayRequest& r, const Plan& p) {
    const std::int64_t z = p.states * p.zi.channels;
    return z * doubles(p.zi.complex) + z * doubles(p.anyComplex) + moduleScratchBytes(r, p, 0, p.cols);
}

// What one thread's runBlock() allocates for a block: its tile blocks and
// the module's scratch blocks for one tile (its results placed in the tile
// blocks).
std::int64_t blockBytes(const pilquayRequest& r, const Plan& p) {
    const std::int64_t w = p.blockChannels(), tile = p.tileElements();
    const std::int64_t z = p.states * w;
    std::int64_t bytes = z * doubles(p.zi.complex) + 2 * z * doubles(p.anyComplex);
    if (!p.lendColumns) bytes += tile * doubles(p.x.complex) + tile * doubles(p.anyComplex);
    return bytes + moduleScratchBytes(r, p, std::min(p.tileRows, p.rows), w);
}

// What wholeCall() allocates: X's and ZI's copies, the module's results
// and its scratch blocks.
std::int64_t wholeBytes(const pilquayRequest& r, const Plan& p) {
    const std::int64_t xs = p.rows * p.cols, z = p.states * p.zi.channels;
    return (!p.x.complex && p.x.fortran() ? 0 : xs * doubles(p.x.complex)) +
           (!p.zi.complex && p.zi.fortran() ? 0 : z * doubles(p.zi.complex)) +
           (xs + z) * doubles(p.anyComplex) + moduleScratchBytes(r, p, p.rows, p.cols);
}

}  // namespace

extern "C" int64_t pilquayCallBytes(const pilquayRequest* request) {
    return engine::guard(
        [&]() -> std::int64_t {
            Plan plan;
            if (!request || !planRequest(*request, &plan, coresFor(request))) return 0;
            if (plan.whole) return wholeBytes(*request, plan);
            return (plan.probe ? probeBytes(*request, plan) : 0) + plan.threads * blockBytes(*request, plan);
        },
        [](const engine::Failure&) -> std::int64_t { return 0; });
}
