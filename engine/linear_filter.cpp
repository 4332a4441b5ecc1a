// lfilter's and sosfilt's entry: the coefficients in SciPy's form for the
// loops (zero-padded and normalised once a call, as SciPy does before its
// first sample), the channels in blocks of lanes, each block's samples in
// tiles gathered from X into lane order, filtered, and scattered into Y;
// the blocks on the engine's pool by its thread rule.
//
// A channel's operations are the same whichever block, lane, tile or
// thread it gets: every split gives the bits of SciPy's one loop.
#include "linear_filter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "filter/target_choice.h"
#include "engine/call_threads.h"
#include "engine/entry_guard.h"
#include "engine/linear_filter_tables.h"
#include "engine/scipy_order.h"
#include "engine/worker_pool.h"

namespace {

// The same span of a lane's next tile, asked for while this one is
// gathered: a lane reads a short run before the next lane's, too short for
// the processor to learn alone, so the next tile's lines arrive while this
// one runs.
template <class T>
void prefetchNext(const T* e, std::int64_t count, std::int64_t stride) {
    const std::int64_t step = std::max<std::int64_t>(1, 64 / static_cast<std::int64_t>(sizeof(T)));
    const char* ahead = reinterpret_cast<const char*>(e + count * stride);
    for (std::int64_t t = 0; t < count; t += step)
        __builtin_prefetch(ahead + t * stride * static_cast<std::int64_t>(sizeof(T)));
}

// v holding n elements (new ones `value`), or engine::NoMemory naming the
// bytes and `what` they were for: every block of the call grows here.
template <class T>
void sized(std::vector<T>& v, std::int64_t n, const char* what, T value = T()) {
    n = std::max<std::int64_t>(n, 0);
    try {
        v.assign(static_cast<std::size_t>(n), value);
    } catch (const std::exception&) {
        throw engine::NoMemory(n > INT64_MAX / static_cast<std::int64_t>(sizeof(T))
                                  ? INT64_MAX
                                  : n * static_cast<std::int64_t>(sizeof(T)),
                              "the linear filter's %s", what);
    }
}

// The most lanes of any target (16 floats of 512 bits).
constexpr std::int64_t kMaxLanes = 16;

// One lane's samples between a tile (row length R, parts W apart) and its
// channel (stride apart), in a function of its own so that its pointers
// stay in registers.
template <bool kIn, int P, class T>
__attribute__((noinline)) void moveLane(T* __restrict rows, std::int64_t R, std::int64_t W,
                                        T* __restrict e, std::int64_t stride, std::int64_t count) {
    if (kIn) prefetchNext(e, count, stride);
    for (std::int64_t t = 0; t < count; ++t)
        for (int p = 0; p < P; ++p) {
            if (kIn) rows[t * R + p * W] = e[t * stride + p];
            else e[t * stride + p] = rows[t * R + p * W];
        }
}

#define PILQUAY_TARGET_LINEAR(name, lanes, target, test) \
    PILQUAY_IF_TARGET_BUILT(name, &pilquay_target_##name::kLinearLoops, nullptr),
const LinearLoops* const kTargets[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_LINEAR)};
#undef PILQUAY_TARGET_LINEAR

// The widest target that this processor runs and the build compiled.
const LinearLoops& chosenLoops() {
    static const LinearLoops* const chosen = [] {
        for (std::int32_t t = targetCount() - 1; t > 0; --t)
            if (targetAvailable(t) && kTargets[t] != nullptr) return kTargets[t];
        return kTargets[0];
    }();
    return *chosen;
}

template <class T>
const LinearKernels<T>& kernelsOf(const LinearLoops& l);
template <>
const LinearKernels<float>& kernelsOf<float>(const LinearLoops& l) {
    return l.f;
}
template <>
const LinearKernels<double>& kernelsOf<double>(const LinearLoops& l) {
    return l.d;
}

// A tile's bytes: half an L1 data cache, so that the tile, the lines of
// the next one asked for while gathering, and Y's lines being written fit
// beside one another (64 channels x 10^5 ran fastest at 2^13 to 2^14 of
// 2^12 .. 2^17).
constexpr std::int64_t kTileBytes = std::int64_t(1) << 14;

struct Misfit {
    const char* message;
};

// A view's channels: the byte offset of every channel's first element
// (channels numbered first extent fastest), and the strides of its
// leading extents.
struct Channels {
    const char* data = nullptr;
    std::vector<std::int64_t> offsets;
    std::int64_t lead[2] = {0, 0};
};

Channels channelsOf(const pilquayView& v, std::int32_t leading, std::int64_t count) {
    Channels c;
    c.data = static_cast<const char*>(v.data);
    for (std::int32_t d = 0; d < leading; ++d) c.lead[d] = v.strides[d];
    sized(c.offsets, count, "offsets of the channels");
    std::int64_t index[32] = {0};
    std::int64_t offset = 0;
    for (std::int64_t ch = 0; ch < count; ++ch) {
        c.offsets[static_cast<std::size_t>(ch)] = offset;
        for (std::int32_t d = leading; d < v.ndim; ++d) {
            offset += v.strides[d];
            if (++index[d] < v.dims[d]) break;
            offset -= v.strides[d] * v.dims[d];
            index[d] = 0;
        }
    }
    return c;
}

void checkView(const pilquayView* v, std::int32_t ndim, const std::int64_t* dims,
               const char* what) {
    if (v == nullptr || v->ndim != ndim) throw Misfit{what};
    for (std::int32_t d = 0; d < ndim; ++d)
        if (v->dims[d] != dims[d] || v->dims[d] < 0) throw Misfit{what};
}

template <class T>
class Call {
public:
    Call(std::int32_t kind, bool complex, const void* b, std::int64_t bLength, const void* a,
         std::int64_t aLength, const pilquayView& x, const pilquayView* zi,
         const pilquayView* y, const pilquayView* zf, std::int32_t threads, bool planOnly = false)
        : kind_(kind), complex_(complex), P_(complex ? 2 : 1), threads_(threads) {
        if (x.ndim < 1 || x.ndim > 32) throw Misfit{"pilquay: X needs 1 to 32 extents"};
        N_ = x.dims[0];
        C_ = 1;
        if (N_ < 0) throw Misfit{"pilquay: X has a negative extent"};
        for (std::int32_t d = 1; d < x.ndim; ++d) {
            if (x.dims[d] < 0) throw Misfit{"pilquay: X has a negative extent"};
            if (x.dims[d] > 0 && C_ > INT64_MAX / x.dims[d]) throw Misfit{"pilquay: too many channels"};
            C_ *= x.dims[d];
        }
        // A channel or two fill the baseline's narrow registers: wider ones
        // would only step idle lanes at the same latency.
        const LinearLoops& loops = C_ <= 2 ? *kTargets[0] : chosenLoops();
        k_ = &kernelsOf<T>(loops);
        W_ = loops.lanes * 8 / static_cast<std::int32_t>(sizeof(T));
        if (!planOnly && x.data == nullptr && N_ > 0 && C_ > 0) throw Misfit{"pilquay: X has no data"};
        checkView(y, x.ndim, x.dims, "pilquay: Y must have X's extents");
        // Y may be X itself for a recursion, whose tiles are each read
        // before they are written; an FIR sum reads samples before its
        // output, which another piece may have written.
        if (kind_ == PILQUAY_LINEAR_FIR && y->data != nullptr && y->data == x.data && N_ > 0 && C_ > 0)
            throw Misfit{"pilquay: an FIR filter's Y cannot be its X"};
        prepare(b, bLength, a, aLength);
        const std::int32_t leading = kind_ == PILQUAY_LINEAR_SECTIONS ? 2 : 1;
        withStates_ = zi != nullptr && zi->data != nullptr;
        if (withStates_) {
            std::int64_t dims[33];
            if (kind_ == PILQUAY_LINEAR_SECTIONS) dims[0] = sections_, dims[1] = 2;
            else dims[0] = K_ - 1;
            for (std::int32_t d = 1; d < x.ndim; ++d) dims[leading + d - 1] = x.dims[d];
            checkView(zi, x.ndim + leading - 1, dims, "pilquay: ZI must have the states' extents");
            checkView(zf, x.ndim + leading - 1, dims, "pilquay: ZF must have ZI's extents");
        }
        // One or two complex channels through 2 .. W sections: the sections
        // side by side in one register of the widest target, each channel in
        // turn. A complex section's many operations a sample bound SciPy's
        // loop, and one step of the pipeline does every section's at once;
        // a real channel is bound by its sections' recursions instead, which
        // the pipeline's shifts would lengthen.
        const LinearLoops& wide = chosenLoops();
        const std::int64_t wideLanes = wide.lanes * 8 / static_cast<std::int64_t>(sizeof(T));
        pipelined_ = kind_ == PILQUAY_LINEAR_SECTIONS && complex_ && C_ <= 2 && sections_ >= 2 &&
                     sections_ <= wideLanes && wideLanes <= kMaxLanes;
        if (pipelined_) {
            const std::int64_t narrow = W_;
            k_ = &kernelsOf<T>(wide);
            W_ = static_cast<std::int32_t>(wideLanes);
            sized(pipeCoefficients_, 5 * P_ * W_, "sections' coefficients");
            const std::int64_t perSection = 5 * P_;
            for (std::int64_t k = 0; k < 5; ++k)
                for (std::int32_t p = 0; p < P_; ++p)
                    for (std::int64_t sec = 0; sec < sections_; ++sec)
                        pipeCoefficients_[static_cast<std::size_t>((k * P_ + p) * W_ + sec)] =
                            coefficients_[static_cast<std::size_t>(
                                (sec * perSection + p * 5 + k) * narrow)];
        }
        // An FIR filter on fewer channels than a register's lanes, or of
        // few taps, each channel's samples contiguous: its outputs side by
        // side in the lanes instead, pieces of the signal on the threads;
        // the taps K real parts, then K imaginary ones. With few taps the
        // tile's moves would cost more than the sums (64 channels x 10^5,
        // one thread: 3 to 7 taps 1.3 to 2 times faster so, 15 the same,
        // 31 and more slower: those sums' chains bound the outputs).
        constexpr std::int64_t kFewTaps = 8;
        const std::int64_t number = P_ * static_cast<std::int64_t>(sizeof(T));
        alongTime_ = kind_ == PILQUAY_LINEAR_FIR && (C_ < wideLanes || K_ <= kFewTaps) && N_ > K_ &&
                     x.strides[0] == number && y->strides[0] == number;
        if (alongTime_) {
            k_ = &kernelsOf<T>(wide);
            const T* taps = static_cast<const T*>(b);
            sized(taps_, P_ * K_, "taps");
            for (std::int64_t k = 0; k < K_; ++k)
                for (std::int32_t p = 0; p < P_; ++p)
                    taps_[static_cast<std::size_t>(p * K_ + k)] = taps[P_ * k + p];
        }
        plan();
        R_ = G_ * W_ * P_;
        rows_ = kind_ == PILQUAY_LINEAR_SECTIONS ? 2 * sections_ : K_ - 1;
        H_ = kind_ == PILQUAY_LINEAR_FIR ? K_ - 1 : 0;
        // About kTileBytes of rows a tile; an FIR tile four times its history at
        // least, so that moving the history costs a fraction of the tile.
        const std::int64_t rowBytes = static_cast<std::int64_t>(R_) * sizeof(T);
        S_ = std::clamp<std::int64_t>(kTileBytes / rowBytes, 16, 1024);
        if (H_ > 0) S_ = std::max(S_, 4 * H_);
        S_ = std::max<std::int64_t>(1, std::min(S_, N_));
        xs_ = x.strides[0];
        ys_ = y->strides[0];
        if (planOnly) return;
        x_ = channelsOf(x, 1, C_);
        y_ = channelsOf(*y, 1, C_);
        if (withStates_) {
            zi_ = channelsOf(*zi, leading, C_);
            zf_ = channelsOf(*zf, leading, C_);
        }
        // Every element on its number's boundary (numpy's aligned arrays).
        for (const pilquayView* v : {&x, y, zi, zf}) {
            if (v == nullptr || v->data == nullptr) continue;
            bool aligned = reinterpret_cast<std::uintptr_t>(v->data) % sizeof(T) == 0;
            for (std::int32_t d = 0; d < v->ndim; ++d) aligned = aligned && v->strides[d] % static_cast<std::int64_t>(sizeof(T)) == 0;
            if (!aligned) throw Misfit{"pilquay: arrays must be aligned (numpy's aligned flag)"};
        }
    }

    void run() {
        if (pipelined_) return runPipelined();
        if (alongTime_) return runAlongTime();
        const std::int64_t block = B_, pieces = pieces_;
        const std::int64_t units = (C_ + block - 1) / block * pieces, threads = T_;
        if (units == 0) return;
        std::atomic<std::int64_t> next{0};
        std::atomic<bool> failed{false};
        auto work = [&] {
            try {
                Scratch s(*this);
                for (std::int64_t u; !failed.load(std::memory_order_relaxed) &&
                                     (u = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
                    const std::int64_t c0 = u / pieces * block, g0 = u % pieces * piece_;
                    runBlock(s, c0, std::min(block, C_ - c0), g0, std::min(N_, g0 + piece_));
                }
            } catch (...) {
                // The others stop at their next block; runShared hands this
                // failure to the caller once every thread is out.
                failed.store(true);
                throw;
            }
        };
        engine::runShared(static_cast<std::int32_t>(threads - 1), work);
    }

private:
    // FIR output g of a channel whose window is cut by the signal's start
    // or end: the in-order sum over the samples there are, zi[g] added
    // below K - 1.
    scipy_order::Complex<T> firEdge(const T* x, std::int64_t ch, std::int64_t g) const {
        using C = scipy_order::Complex<T>;
        C s{};
        for (std::int64_t j = std::max<std::int64_t>(0, g - K_ + 1); j <= std::min(g, N_ - 1); ++j) {
            const std::size_t k = static_cast<std::size_t>(g - j);
            if (complex_) s = scipy_order::firTerm(s, C{x[2 * j], x[2 * j + 1]}, C{taps_[k], taps_[K_ + k]});
            else s.re = scipy_order::firTerm(s.re, x[j], taps_[k]);
        }
        if (withStates_ && g < K_ - 1) {
            const T* z = at(zi_, ch, g * zi_.lead[0]);
            s.re = s.re + z[0];
            if (complex_) s.im = s.im + z[1];
        }
        return s;
    }

    // Pieces of kPiece outputs of a channel a unit, on the engine's threads;
    // then each channel's last K - 1 outputs into ZF.
    void runAlongTime() {
        constexpr std::int64_t kPiece = std::int64_t(1) << 15;
        const std::int64_t pieces = (N_ + kPiece - 1) / kPiece, units = pieces * C_;
        const std::int64_t cost = work();
        const std::int64_t threads =
            engine::threadsFor(threads_, engine::coresFor(threads_, cost), units, cost).threads;
        const auto sums = complex_ ? k_->firAlongTimeComplex : k_->firAlongTime;
        const std::int64_t P = P_;
        std::atomic<std::int64_t> next{0};
        auto work = [&] {
            for (std::int64_t u; (u = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
                const std::int64_t ch = u / pieces, g0 = (u % pieces) * kPiece;
                const std::int64_t g1 = std::min(N_, g0 + kPiece);
                const T* x = at(x_, ch, 0);
                T* y = const_cast<T*>(at(y_, ch, 0));
                std::int64_t g = g0;
                for (; g < std::min(g1, K_ - 1); ++g) {
                    const scipy_order::Complex<T> s = firEdge(x, ch, g);
                    y[P * g] = s.re;
                    if (P == 2) y[P * g + 1] = s.im;
                }
                if (g < g1) sums(taps_.data(), K_, x + P * (g - (K_ - 1)), g1 - g, y + P * g);
            }
        };
        engine::runShared(static_cast<std::int32_t>(threads - 1), work);
        for (std::int64_t ch = 0; ch < C_ && withStates_; ++ch)
            for (std::int64_t k = 0; k + 1 < K_; ++k) {
                const scipy_order::Complex<T> s = firEdge(at(x_, ch, 0), ch, N_ + k);
                T* e = const_cast<T*>(at(zf_, ch, k * zf_.lead[0]));
                e[0] = s.re;
                if (P == 2) e[1] = s.im;
            }
    }

    // Each channel through the sections' pipeline, its states in lane
    // order (z0's registers, then z1's).
    void runPipelined() {
        std::vector<T> states;
        sized(states, 2 * P_ * W_, "sections' states");
        for (std::int64_t ch = 0; ch < C_; ++ch) {
            std::fill(states.begin(), states.end(), T(0));
            for (std::int64_t sec = 0; sec < sections_ && withStates_; ++sec)
                for (std::int64_t j = 0; j < 2; ++j) {
                    const T* e = at(zi_, ch, sec * zi_.lead[0] + j * zi_.lead[1]);
                    for (std::int32_t p = 0; p < P_; ++p)
                        states[static_cast<std::size_t>((j * P_ + p) * W_ + sec)] = e[p];
                }
            if (N_ > 0) {
                const std::int64_t size = static_cast<std::int64_t>(sizeof(T));
                k_->pipelineComplex(pipeCoefficients_.data(), static_cast<std::int32_t>(sections_),
                                    at(x_, ch, 0), xs_ / size, const_cast<T*>(at(y_, ch, 0)),
                                    ys_ / size, N_, states.data());
            }
            for (std::int64_t sec = 0; sec < sections_ && withStates_; ++sec)
                for (std::int64_t j = 0; j < 2; ++j) {
                    T* e = const_cast<T*>(at(zf_, ch, sec * zf_.lead[0] + j * zf_.lead[1]));
                    for (std::int32_t p = 0; p < P_; ++p)
                        e[p] = states[static_cast<std::size_t>((j * P_ + p) * W_ + sec)];
                }
        }
    }

    // The call's work in the thread rule's samples (call_threads.h), so
    // that a thread is taken only where its share pays for waking it: that
    // rule was measured on the engine's cheapest call, about 0.8 ns a
    // channel-sample here, and a channel-sample of these loops costs about
    // one such sample for each number moved between X, the tile and Y (a
    // quarter of one along the signal, which reads X and writes Y with no
    // tile between), and 1/64 of one for each operation (4n + 1 for lfilter's direct form, 2 a
    // tap for FIR, 9 a section; a complex one as four real ones).
    std::int64_t work() const {
        const std::int64_t operations = kind_ == PILQUAY_LINEAR_DIRECT ? 4 * (K_ - 1) + 1
                                        : kind_ == PILQUAY_LINEAR_FIR  ? 2 * K_
                                                                       : 9 * sections_;
        const std::int64_t moves = alongTime_ ? 16 * P_ : 64 * P_;
        const std::int64_t per64 = moves + operations * (complex_ ? 4 : 1);
        const std::int64_t samples = std::max<std::int64_t>(N_, 1);
        if (C_ > 0 && samples > INT64_MAX / 64 / C_ / per64) return INT64_MAX;
        return samples * C_ * per64 / 64;
    }

    // Channels a block (B_), lane groups stepped together (G_), pieces of
    // the signal a block (pieces_ of piece_ samples) and threads (T_), by
    // the thread rule on the call's work.
    // A recursion's time a sample is its chain's latency, whatever the
    // lanes: two groups a block where every thread still gets two blocks
    // or more; blocks narrower than a register where whole registers would
    // leave threads without one (the idle lanes cost less than the idle
    // cores). An FIR sum's time is its lanes' operations instead, which
    // idle lanes would waste: whole registers, and a block's outputs cut
    // into pieces along the signal where there are fewer blocks than
    // threads (each piece reads the K - 1 samples before it; a piece at
    // least 4(K - 1) samples, so that those cost a fraction of it).
    void plan() {
        const std::int64_t cost = work();
        const std::int32_t cores = engine::coresFor(threads_, cost);
        auto threadsOn = [&](std::int64_t units) {
            return engine::threadsFor(threads_, cores, units, cost).threads;
        };
        G_ = 1;
        B_ = W_;
        pieces_ = 1;
        piece_ = std::max<std::int64_t>(N_, 1);
        const std::int64_t blocks = (C_ + W_ - 1) / W_;
        if (kind_ == PILQUAY_LINEAR_FIR) {
            constexpr std::int64_t kMinPiece = std::int64_t(1) << 12;
            const std::int64_t shortest = std::max(kMinPiece, 4 * (K_ - 1));
            const std::int64_t most = N_ > K_ ? std::max<std::int64_t>(1, N_ / shortest) : 1;
            const std::int64_t threads = threadsOn(blocks * most);
            if (blocks < threads) {
                pieces_ = std::min(most, threads);
                piece_ = (N_ + pieces_ - 1) / pieces_;
                pieces_ = (N_ + piece_ - 1) / piece_;
            }
            T_ = threadsOn(blocks * pieces_);
            return;
        }
        const std::int64_t most = threadsOn(C_), whole = threadsOn(blocks);
        const std::int64_t narrow = std::clamp<std::int64_t>((C_ + most - 1) / most, 1, W_);
        if (whole < most && threadsOn((C_ + narrow - 1) / narrow) > whole) {
            B_ = narrow;
        } else if (blocks >= 2 * whole) {
            G_ = 2;
            B_ = 2 * static_cast<std::int64_t>(W_);
        }
        T_ = threadsOn((C_ + B_ - 1) / B_);
    }

    // A thread's blocks: the tile (FIR: with the K - 1 samples before it,
    // and the outputs apart), the states, and a tile's samples of a lane
    // without a channel (spare: zeros read in, anything written out).
    struct Scratch {
        std::vector<T> tile, out, states, zeros, sink;
        explicit Scratch(const Call& c) {
            sized(tile, (c.S_ + c.H_) * c.R_, "tile");
            sized(out, c.kind_ == PILQUAY_LINEAR_FIR ? c.S_ * c.R_ : 0, "tile of outputs");
            sized(states, std::max<std::int64_t>(c.rows_, 1) * c.R_, "states");
            sized(zeros, c.S_ * c.P_, "spare lane");
            sized(sink, c.S_ * c.P_, "spare lane");
        }
        static std::int64_t bytes(const Call& c) {
            const std::int64_t fir = c.kind_ == PILQUAY_LINEAR_FIR ? c.S_ * c.R_ : 0;
            return ((c.S_ + c.H_) * c.R_ + fir + std::max<std::int64_t>(c.rows_, 1) * c.R_ +
                    2 * c.S_ * c.P_) *
                   static_cast<std::int64_t>(sizeof(T));
        }
    };

public:
    // Bytes of the call's own beyond what the constructor holds: every
    // thread's blocks.
    std::int64_t scratchBytes() const {
        if (pipelined_) return 2 * P_ * W_ * static_cast<std::int64_t>(sizeof(T));
        if (alongTime_) return 0;
        return T_ * Scratch::bytes(*this);
    }

    // What a call's constructor holds besides: the coefficients, and the
    // offsets of the channels of X, Y (and ZI, ZF), which a plan alone
    // does not make.
    std::int64_t heldBytes() const {
        const std::int64_t numbers = static_cast<std::int64_t>(
            coefficients_.size() + pipeCoefficients_.size() + taps_.size());
        const std::int64_t views = withStates_ ? 4 : 2;
        const std::int64_t offsets = C_ > INT64_MAX / 8 / views ? INT64_MAX : C_ * views * 8;
        return std::min(INT64_MAX - offsets, numbers * static_cast<std::int64_t>(sizeof(T))) + offsets;
    }

private:
    // Where lane l's part p sits in a row.
    std::int64_t laneAt(std::int64_t l) const {
        return (l / W_) * W_ * P_ + l % W_;
    }

    const T* at(const Channels& c, std::int64_t channel, std::int64_t byteOffset) const {
        return reinterpret_cast<const T*>(c.data + c.offsets[static_cast<std::size_t>(channel)] +
                                          byteOffset);
    }

    // Rows [0, count) of `rows` from samples t0 .. t0 + count - 1 of X
    // (scatter: into Y). Lane by lane along the signal; or, where a group's
    // channels lie side by side in memory, row by row, a run of W channels
    // a sample.
    template <bool kIn, int P>
    void moveTile(T* rows, const Channels& v, std::int64_t step, std::int64_t c0, std::int64_t n,
                  std::int64_t t0, std::int64_t count, T* spare) const {
        const std::int64_t stride = step / static_cast<std::int64_t>(sizeof(T));
        const std::int64_t R = R_, W = W_;
        for (std::int64_t g = 0; g * W < n || (kIn && g < G_); ++g) {
            T* lanes = rows + g * W * P;
            const std::int64_t first = g * W, here = std::max<std::int64_t>(0, std::min(W, n - first));
            const bool transposed = stride == P && here > 0 && W <= kMaxLanes;
            if (kIn && here < W && !transposed) {
                for (std::int64_t t = 0; t < count; ++t)
                    for (std::int64_t w = here; w < W; ++w)
                        for (int p = 0; p < P; ++p) lanes[t * R + p * W + w] = T(0);
            }
            if (here == 0) continue;
            bool adjacent = here == W;
            const std::int64_t o0 = v.offsets[static_cast<std::size_t>(c0 + first)];
            for (std::int64_t w = 1; adjacent && w < W; ++w)
                adjacent = v.offsets[static_cast<std::size_t>(c0 + first + w)] ==
                           o0 + w * P * static_cast<std::int64_t>(sizeof(T));
            if (adjacent && stride != P) {
                T* base = const_cast<T*>(at(v, c0 + first, t0 * step));
                for (std::int64_t t = 0; t < count; ++t) {
                    T* e = base + t * stride;
                    T* r = lanes + t * R;
                    for (std::int64_t w = 0; w < W; ++w)
                        for (int p = 0; p < P; ++p) {
                            if (kIn) r[p * W + w] = e[w * P + p];
                            else e[w * P + p] = r[p * W + w];
                        }
                }
                continue;
            }
            if (transposed) {
                // Channels along their samples: W x W blocks through the
                // registers (lanes without a channel from or into the
                // spare), the next tile asked for.
                T* lane[kMaxLanes];
                for (std::int64_t w = 0; w < W; ++w) {
                    if (w >= here) {
                        lane[w] = spare;
                        continue;
                    }
                    lane[w] = const_cast<T*>(at(v, c0 + first + w, t0 * step));
                    if (kIn) prefetchNext(lane[w], count * P, 1);
                }
                if (P == 2) {
                    if (kIn) k_->moveInComplex(lanes, R, lane, count);
                    else k_->moveOutComplex(lanes, R, lane, count);
                } else if (kIn) {
                    k_->moveIn(lanes, R, lane, count);
                } else {
                    k_->moveOut(lanes, R, lane, count);
                }
                continue;
            }
            for (std::int64_t w = 0; w < here; ++w)
                moveLane<kIn, P>(lanes + w, R, W, const_cast<T*>(at(v, c0 + first + w, t0 * step)),
                                 stride, count);
        }
    }

    void gather(Scratch& s, T* rows, std::int64_t c0, std::int64_t n, std::int64_t t0,
                std::int64_t count) const {
        if (P_ == 2) moveTile<true, 2>(rows, x_, xs_, c0, n, t0, count, s.zeros.data());
        else moveTile<true, 1>(rows, x_, xs_, c0, n, t0, count, s.zeros.data());
    }

    void scatter(Scratch& s, const T* rows, std::int64_t c0, std::int64_t n, std::int64_t t0,
                 std::int64_t count) const {
        T* r = const_cast<T*>(rows);
        if (P_ == 2) moveTile<false, 2>(r, y_, ys_, c0, n, t0, count, s.sink.data());
        else moveTile<false, 1>(r, y_, ys_, c0, n, t0, count, s.sink.data());
    }

    // State row r's byte offset within a channel of ZI or ZF.
    std::int64_t stateOffset(const Channels& c, std::int64_t r) const {
        return kind_ == PILQUAY_LINEAR_SECTIONS ? (r / 2) * c.lead[0] + (r % 2) * c.lead[1]
                                                : r * c.lead[0];
    }

    void loadStates(T* states, std::int64_t c0, std::int64_t n) const {
        std::fill(states, states + rows_ * R_, T(0));
        if (!withStates_) return;
        for (std::int64_t l = 0; l < n; ++l) {
            const std::int64_t i = laneAt(l);
            for (std::int64_t r = 0; r < rows_; ++r) {
                const T* e = at(zi_, c0 + l, stateOffset(zi_, r));
                states[r * R_ + i] = e[0];
                if (P_ == 2) states[r * R_ + i + W_] = e[1];
            }
        }
    }

    void storeStates(const T* states, std::int64_t c0, std::int64_t n) const {
        if (!withStates_) return;
        for (std::int64_t l = 0; l < n; ++l) {
            const std::int64_t i = laneAt(l);
            for (std::int64_t r = 0; r < rows_; ++r) {
                T* e = const_cast<T*>(at(zf_, c0 + l, stateOffset(zf_, r)));
                e[0] = states[r * R_ + i];
                if (P_ == 2) e[1] = states[r * R_ + i + W_];
            }
        }
    }

    // FIR: zi[t] added to the full convolution's outputs t < K - 1 (rows
    // [0, count) of `rows` hold outputs first .. first + count - 1).
    void addStates(T* rows, std::int64_t c0, std::int64_t n, std::int64_t first,
                   std::int64_t count) const {
        if (!withStates_) return;
        const std::int64_t end = std::min(first + count, H_);
        for (std::int64_t l = 0; l < n; ++l) {
            const std::int64_t i = laneAt(l);
            for (std::int64_t g = first; g < end; ++g) {
                const T* e = at(zi_, c0 + l, g * zi_.lead[0]);
                T* o = rows + (g - first) * R_ + i;
                o[0] = o[0] + e[0];
                if (P_ == 2) o[W_] = o[W_] + e[1];
            }
        }
    }

    // Channels c0 .. c0 + n - 1, outputs g0 .. g1 - 1 (a recursion's block
    // runs the whole signal: g0 = 0, g1 = N).
    void runBlock(Scratch& s, std::int64_t c0, std::int64_t n, std::int64_t g0,
                  std::int64_t g1) const {
        T* tile = s.tile.data();
        if (kind_ != PILQUAY_LINEAR_FIR) {
            T* states = s.states.data();
            loadStates(states, c0, n);
            for (std::int64_t t0 = 0; t0 < N_; t0 += S_) {
                const std::int64_t count = std::min(S_, N_ - t0);
                gather(s, tile, c0, n, t0, count);
                const T* c = coefficients_.data();
                if (kind_ == PILQUAY_LINEAR_DIRECT) {
                    if (complex_) k_->directComplex(c, m_, static_cast<std::int32_t>(K_), tile, count, states, G_);
                    else k_->direct(c, static_cast<std::int32_t>(K_), tile, count, states, G_);
                } else if (complex_) {
                    k_->sectionsComplex(c, static_cast<std::int32_t>(sections_), tile, count, states, G_);
                } else {
                    k_->sections(c, static_cast<std::int32_t>(sections_), tile, count, states, G_);
                }
                scatter(s, tile, c0, n, t0, count);
            }
            storeStates(states, c0, n);
            return;
        }
        // FIR: rows [0, H) of the tile hold the H samples before t0 (zeros
        // before the signal, which no sum reads).
        std::fill(tile, tile + H_ * R_, T(0));
        const std::int64_t before = std::min(H_, g0);
        if (before > 0) gather(s, tile + (H_ - before) * R_, c0, n, g0 - before, before);
        T* out = s.out.data();
        const bool descending = !(N_ > K_);
        auto sums = complex_ ? k_->firComplex : k_->fir;
        for (std::int64_t t0 = g0; t0 < g1; t0 += S_) {
            const std::int64_t count = std::min(S_, g1 - t0);
            gather(s, tile + H_ * R_, c0, n, t0, count);
            sums(coefficients_.data(), K_, tile, H_, t0, t0, count, N_, descending, out);
            addStates(out, c0, n, t0, count);
            scatter(s, out, c0, n, t0, count);
            std::memmove(tile, tile + count * R_, static_cast<std::size_t>(H_ * R_) * sizeof(T));
        }
        if (!withStates_ || H_ == 0 || g1 < N_) return;
        // The tail: outputs N .. N + K - 2 become ZF.
        for (std::int64_t first = 0; first < H_; first += S_) {
            const std::int64_t count = std::min(S_, H_ - first);
            sums(coefficients_.data(), K_, tile, H_, N_, N_ + first, count, N_, descending, out);
            addStates(out, c0, n, N_ + first, count);
            for (std::int64_t l = 0; l < n; ++l) {
                const std::int64_t i = laneAt(l);
                for (std::int64_t r = 0; r < count; ++r) {
                    T* e = const_cast<T*>(at(zf_, c0 + l, (first + r) * zf_.lead[0]));
                    e[0] = out[r * R_ + i];
                    if (P_ == 2) e[1] = out[r * R_ + i + W_];
                }
            }
        }
    }

    // The coefficients as the loops take them, each one register of W
    // copies.
    void put(std::int64_t at, T value) {
        std::fill_n(coefficients_.begin() + at * W_, W_, value);
    }

    void prepare(const void* bRaw, std::int64_t bLength, const void* aRaw, std::int64_t aLength) {
        const T* b = static_cast<const T*>(bRaw);
        const T* a = static_cast<const T*>(aRaw);
        using C = scipy_order::Complex<T>;
        auto number = [&](const T* v, std::int64_t length, std::int64_t i) {
            return i < length ? (complex_ ? C{v[2 * i], v[2 * i + 1]} : C{v[i], T(0)})
                              : C{T(0), T(0)};
        };
        if (kind_ == PILQUAY_LINEAR_DIRECT) {
            if (bLength < 1 || aLength < 1 || b == nullptr || a == nullptr)
                throw Misfit{"pilquay: lfilter's b and a hold too few coefficients"};
            K_ = std::max(bLength, aLength);
            if (K_ < 2) throw Misfit{"pilquay: lfilter's direct form needs two coefficients"};
            const C a0 = number(a, aLength, 0);
            if (!complex_) {
                sized(coefficients_, 2 * K_ * W_, "coefficients");
                // SciPy divides b and a, padded, by a[0] once (v / 1 is v).
                const bool divide = !(a0.re == T(1));
                for (std::int64_t k = 0; k < K_; ++k) {
                    T bk = number(b, bLength, k).re, ak = number(a, aLength, k).re;
                    if (divide) bk = bk / a0.re, ak = ak / a0.re;
                    put(k, bk);
                    put(K_ + k, ak);
                }
            } else {
                sized(coefficients_, 4 * K_ * W_, "coefficients");
                m_ = scipy_order::directMagnitude(a0);
                for (std::int64_t k = 0; k < K_; ++k) {
                    const C bk = scipy_order::directTurned(number(b, bLength, k), a0);
                    const C ak = scipy_order::directTurned(number(a, aLength, k), a0);
                    put(k, bk.re);
                    put(K_ + k, bk.im);
                    put(2 * K_ + k, ak.re);
                    put(3 * K_ + k, ak.im);
                }
            }
        } else if (kind_ == PILQUAY_LINEAR_SECTIONS) {
            if (bLength < 1 || b == nullptr || bLength > INT32_MAX / 10)
                throw Misfit{"pilquay: sosfilt needs at least one section"};
            sections_ = bLength;
            sized(coefficients_, 5 * P_ * sections_ * W_, "coefficients");
            static const int kUsed[5] = {0, 1, 2, 4, 5};
            for (std::int64_t s = 0; s < sections_; ++s)
                for (int k = 0; k < 5; ++k) {
                    const C v = number(b, 6 * sections_, 6 * s + kUsed[k]);
                    if (complex_) {
                        put(10 * s + k, v.re);
                        put(10 * s + 5 + k, v.im);
                    } else {
                        put(5 * s + k, v.re);
                    }
                }
        } else {
            if (bLength < 1 || b == nullptr) throw Misfit{"pilquay: an FIR filter needs a tap"};
            K_ = bLength;
            sized(coefficients_, P_ * K_ * W_, "coefficients");
            for (std::int64_t k = 0; k < K_; ++k) {
                const C v = number(b, bLength, k);
                put(k, v.re);
                if (complex_) put(K_ + k, v.im);
            }
        }
    }

    std::int32_t kind_;
    bool complex_;
    std::int32_t P_, threads_;
    const LinearKernels<T>* k_ = nullptr;
    std::int32_t W_ = 1, G_ = 1, R_ = 1;
    std::int64_t B_ = 1, T_ = 1, pieces_ = 1, piece_ = 1;
    std::int64_t N_ = 0, C_ = 0, K_ = 0, sections_ = 0, rows_ = 0, H_ = 0, S_ = 1;
    bool withStates_ = false, pipelined_ = false, alongTime_ = false;
    std::vector<T> pipeCoefficients_, taps_;
    T m_ = T(1);
    std::vector<T> coefficients_;
    Channels x_, y_, zi_, zf_;
    std::int64_t xs_ = 0, ys_ = 0;
};

void say(pilquayOutcome* outcome, std::int32_t status, const char* message) {
    if (outcome == nullptr) return;
    outcome->status = status;
    outcome->identifier[0] = '\0';
    std::snprintf(outcome->message, sizeof outcome->message, "%s", message);
}

template <class T>
std::int64_t callBytes(std::int32_t kind, bool complex, const void* b, std::int64_t bLength,
                       const void* a, std::int64_t aLength, const pilquayView* x,
                       const pilquayView* zi, const pilquayView* y, const pilquayView* zf,
                       std::int32_t threads) {
    if (x == nullptr) return 0;
    const Call<T> plan(kind, complex, b, bLength, a, aLength, *x, zi, y, zf, threads, true);
    const std::int64_t scratch = plan.scratchBytes(), held = plan.heldBytes();
    return scratch > INT64_MAX - held ? INT64_MAX : scratch + held;
}

template <class T>
void runCall(std::int32_t kind, bool complex, const void* b, std::int64_t bLength,
             const void* a, std::int64_t aLength, const pilquayView* x, const pilquayView* zi,
             const pilquayView* y, const pilquayView* zf, std::int32_t threads) {
    if (x == nullptr) throw Misfit{"pilquay: no X"};
    Call<T> call(kind, complex, b, bLength, a, aLength, *x, zi, y, zf, threads);
    call.run();
}

}  // namespace

extern "C" int32_t pilquayLinearFilter(int32_t kind, int32_t type, const void* b,
                                       int64_t bLength, const void* a, int64_t aLength,
                                       const pilquayView* x, const pilquayView* zi,
                                       const pilquayView* y, const pilquayView* zf,
                                       int32_t threads, pilquayOutcome* outcome) {
    return engine::guardOutcome(outcome, [&] {
        pilquayOutcome* out = outcome;
        try {
            if (kind < PILQUAY_LINEAR_DIRECT || kind > PILQUAY_LINEAR_FIR)
                throw Misfit{"pilquay: unknown kind of linear filter"};
            switch (type) {
                case PILQUAY_LINEAR_FLOAT32:
                    runCall<float>(kind, false, b, bLength, a, aLength, x, zi, y, zf, threads);
                    break;
                case PILQUAY_LINEAR_FLOAT64:
                    runCall<double>(kind, false, b, bLength, a, aLength, x, zi, y, zf, threads);
                    break;
                case PILQUAY_LINEAR_COMPLEX64:
                    runCall<float>(kind, true, b, bLength, a, aLength, x, zi, y, zf, threads);
                    break;
                case PILQUAY_LINEAR_COMPLEX128:
                    runCall<double>(kind, true, b, bLength, a, aLength, x, zi, y, zf, threads);
                    break;
                default:
                    throw Misfit{"pilquay: unknown number type"};
            }
        } catch (const Misfit& m) {
            say(out, PILQUAY_MISFIT, m.message);
            return out->status;
        }
        say(out, PILQUAY_DONE, "");
        return out->status;
    });
}

extern "C" int64_t pilquayLinearFilterBytes(int32_t kind, int32_t type, const void* b,
                                            int64_t bLength, const void* a, int64_t aLength,
                                            const pilquayView* x, const pilquayView* zi,
                                            const pilquayView* y, const pilquayView* zf,
                                            int32_t threads) {
    return engine::guard(
        [&]() -> std::int64_t {
            try {
                const bool complex = type == PILQUAY_LINEAR_COMPLEX64 || type == PILQUAY_LINEAR_COMPLEX128;
                if (kind < PILQUAY_LINEAR_DIRECT || kind > PILQUAY_LINEAR_FIR) return 0;
                if (type == PILQUAY_LINEAR_FLOAT32 || type == PILQUAY_LINEAR_COMPLEX64)
                    return callBytes<float>(kind, complex, b, bLength, a, aLength, x, zi, y, zf, threads);
                if (type == PILQUAY_LINEAR_FLOAT64 || type == PILQUAY_LINEAR_COMPLEX128)
                    return callBytes<double>(kind, complex, b, bLength, a, aLength, x, zi, y, zf, threads);
                return 0;
            } catch (const Misfit&) {
                return 0;
            }
        },
        [](const engine::Failure&) -> std::int64_t { return 0; });
}
