// The section pipeline, one source built once per target (foreach_target.h):
// up to 32 two-state sections on each channel, section s in lane s of
// eight-lane registers, all of them stepping at once.
//
// A cascade's sections depend on each other only through the signal:
// section s + 1 needs section s's output for the same sample. So at step t
// section s works on sample t - s, taking what section s - 1 gave at step
// t - 1; the lanes' chains of dependent operations are independent within
// a step and all in flight at once, where running the sections one by one
// waits for each chain in turn. Each lane performs exactly its section's
// operations of the module's real recursion (filter/reference.h), through
// the real form's terms, in the same order:
//   d = D*u;  s = (+0 + C0*z0) + C1*z1;  v = s + d
//   p0 = A00*z0 + 0, then A01*z1 + p0;  p1 = A10*z0 + 0, then A11*z1 + p1
//   z0 = p0 + (B0*u + 0);  z1 = p1 + (B1*u + 0)
// with u the section's input and v its output, so the bits are those of
// the module run on each section over the whole signal. As in the module's
// fast loops, p0 and p1 start at their first term, without the + 0: the two
// differ only where the sum is -0 against +0, and the state add then takes
// B*u + 0, which is never -0, so -0 + q and +0 + q are the same
// (reference.h). That takes an add off the states' chain from step to
// step, which is what bounds this loop. A lane outside its
// samples (the first s steps, the last count - 1 - s) keeps its states by a
// select, which moves bits and computes nothing; its output is read by no
// lane that is inside its samples. Lanes past the last section hold zero
// coefficients and are never read.
#ifndef PILQUAY_TARGET_PASS

// The lanes pass wide vectors by value; they are always inlined, so no call
// ever crosses an ABI boundary with them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cstdint>

#include "filter/forms.h"
#include "front/section_pipeline_tables.h"

#define PILQUAY_LOOP_SOURCE "front/section_pipeline_loops.cpp"
#include "filter/foreach_target.h"

#ifdef PILQUAY_TARGET_NAMESPACE
namespace PILQUAY_TARGET_NAMESPACE {
extern const SectionPipeline kSectionPipeline = &runPipeline;
}
#endif

#else  // one target's pass

#include "filter/form_terms.h"
#include "filter/per_target/real_lanes.h"

constexpr int kLanes = 8;
typedef Lanes<kLanes> L;
typedef L::V V;
typedef long long Index __attribute__((vector_size(kLanes * sizeof(long long))));
typedef RealForm F;

// The nine coefficients of every lane, one register per coefficient and
// group of eight sections.
template <int G>
struct Coefficients {
    V a00[G], a10[G], a01[G], a11[G], b0[G], b1[G], c0[G], c1[G], d[G];
};

template <int G>
struct Lanes2 {
    V z0[G], z1[G], out[G];
};

// Lane l of the result is lane l - 1 of `from` (lane 0: lane 7 of `before`).
PILQUAY_INLINE V shiftIn(V before, V from) {
#if defined(__clang__) || __GNUC__ >= 12
    return __builtin_shufflevector(before, from, 7, 8, 9, 10, 11, 12, 13, 14);
#else
    return __builtin_shuffle(before, from, Index{7, 8, 9, 10, 11, 12, 13, 14});
#endif
}

// One step: every lane's section on its sample. With kMasked, only lanes
// whose sample lies in [0, samples) keep their new states.
template <int G, bool kMasked>
PILQUAY_INLINE void step(const Coefficients<G>& c, Lanes2<G>& s, double input, std::int64_t t,
                         std::int64_t samples) {
    V in[G];
    V first = s.out[0];
    first[7] = input;
    in[0] = shiftIn(first, s.out[0]);
    for (int g = 1; g < G; ++g) in[g] = shiftIn(s.out[g - 1], s.out[g]);
    for (int g = 0; g < G; ++g) {
        const V u = in[g];
        const V d = F::feedThrough(c.d[g], u);
        V sum = V{} + F::outputTerm(c.c0[g], s.z0[g]);
        sum = sum + F::outputTerm(c.c1[g], s.z1[g]);
        s.out[g] = F::output(sum, d);
        const V p0 = F::rowTerm(c.a01[g], s.z1[g]) + F::rowTerm(c.a00[g], s.z0[g]);
        const V p1 = F::rowTerm(c.a11[g], s.z1[g]) + F::rowTerm(c.a10[g], s.z0[g]);
        const V z0 = p0 + F::inputTerm(c.b0[g], u);
        const V z1 = p1 + F::inputTerm(c.b1[g], u);
        if (kMasked) {
            Index lane = Index{0, 1, 2, 3, 4, 5, 6, 7} + static_cast<long long>(g * kLanes);
            const Index k = Index{} + static_cast<long long>(t) - lane;
            const Index inside = (k >= 0) & (k < static_cast<long long>(samples));
            s.z0[g] = inside ? z0 : s.z0[g];
            s.z1[g] = inside ? z1 : s.z1[g];
        } else {
            s.z0[g] = z0;
            s.z1[g] = z1;
        }
    }
}

// Where channel ch's input, output and states start: x + ch*xStride,
// y + ch*yStride, states + ch*statesStride (the sections' states in order,
// two each).
struct Channels {
    const double* x;
    std::int64_t xStride;
    double* y;
    std::int64_t yStride;
    double* states;
    std::int64_t statesStride;
};

// kChannels channels from `first` on, each in its own registers, stepped
// in the same loop: their chains are independent, so a second channel
// fills the time that one group of sections spends waiting for its own.
template <int G, int kChannels>
void runGroups(const double* sections, std::int32_t count, const Channels& io, std::int64_t first,
               std::int64_t samples) {
    Coefficients<G> c{};
    Lanes2<G> s[kChannels] = {};
    const double* x[kChannels];
    double* y[kChannels];
    double* states[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) {
        x[ch] = io.x + (first + ch) * io.xStride;
        y[ch] = io.y + (first + ch) * io.yStride;
        states[ch] = io.states + (first + ch) * io.statesStride;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const double* q = sections + 9 * k;
        const int g = k / kLanes, l = k % kLanes;
        c.a00[g][l] = q[0], c.a10[g][l] = q[1], c.a01[g][l] = q[2], c.a11[g][l] = q[3];
        c.b0[g][l] = q[4], c.b1[g][l] = q[5], c.c0[g][l] = q[6], c.c1[g][l] = q[7];
        c.d[g][l] = q[8];
        for (int ch = 0; ch < kChannels; ++ch) {
            s[ch].z0[g][l] = states[ch][2 * k], s[ch].z1[g][l] = states[ch][2 * k + 1];
        }
    }
    const std::int64_t lag = count - 1, steps = samples > 0 ? samples + lag : 0;
    const int gLast = lag / kLanes, lLast = lag % kLanes;
    std::int64_t t = 0;
    for (; t < lag && t < steps; ++t) {
        for (int ch = 0; ch < kChannels; ++ch) {
            step<G, true>(c, s[ch], t < samples ? x[ch][t] : 0.0, t, samples);
        }
    }
    for (; t < samples; ++t) {
        for (int ch = 0; ch < kChannels; ++ch) {
            step<G, false>(c, s[ch], x[ch][t], t, samples);
            y[ch][t - lag] = s[ch].out[gLast][lLast];
        }
    }
    for (; t < steps; ++t) {
        for (int ch = 0; ch < kChannels; ++ch) {
            step<G, true>(c, s[ch], 0.0, t, samples);
            y[ch][t - lag] = s[ch].out[gLast][lLast];
        }
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        for (std::int32_t k = 0; k < count; ++k) {
            states[ch][2 * k] = s[ch].z0[k / kLanes][k % kLanes];
            states[ch][2 * k + 1] = s[ch].z1[k / kLanes][k % kLanes];
        }
    }
}

// 1 to 32 sections, in as few groups of eight as hold them. One group is
// bound by its chain from step to step, not by the work, so its channels go
// two at a time; from two groups on, a step's groups already fill that time.
template <int G>
void runChannels(const double* sections, std::int32_t count, const Channels& io,
                 std::int64_t channels, std::int64_t samples) {
    std::int64_t ch = 0;
    if (G == 1) {
        for (; channels - ch >= 2; ch += 2) runGroups<G, 2>(sections, count, io, ch, samples);
    }
    for (; ch < channels; ++ch) runGroups<G, 1>(sections, count, io, ch, samples);
}

void runPipeline(const double* sections, std::int32_t count, std::int64_t channels,
                 const double* x, std::int64_t xStride, std::int64_t samples, double* y,
                 std::int64_t yStride, double* states, std::int64_t statesStride) {
    const Channels io{x, xStride, y, yStride, states, statesStride};
    switch ((count + kLanes - 1) / kLanes) {
        case 1: return runChannels<1>(sections, count, io, channels, samples);
        case 2: return runChannels<2>(sections, count, io, channels, samples);
        case 3: return runChannels<3>(sections, count, io, channels, samples);
        default: return runChannels<4>(sections, count, io, channels, samples);
    }
}

#endif
