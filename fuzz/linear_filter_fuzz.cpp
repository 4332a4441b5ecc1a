// Calls the front's lfilter and sosfilt (pilquayLinearFilter) with kinds,
// number types, coefficients, signals, layouts, states and thread counts
// built from the fuzzer's bytes, and checks what must hold for every input:
//   - the call finishes (its views fit), and every channel of Y and ZF is
//     the plain reference loop's (tests/engine/linear_filter_reference.h),
//     bit for bit, NaN matching NaN;
//   - nothing outside Y and ZF is written (guard numbers around them).
// Sizes are capped so that memory and time stay bounded.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/linear_filter.h"
#include "tests/engine/linear_filter_reference.h"

namespace {

using linear_reference::Number;

// Aborting makes libFuzzer treat the input as a crash and keep it, so each failed check can be
// replayed.
[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "linear_filter_fuzz: %s\n", what);
    std::abort();
}

// Compares bits rather than values, so +0 and -0 differ, while two NaNs match whatever their
// payloads or signs.
template <class T>
bool same(T p, T q) {
    return (std::isnan(p) && std::isnan(q)) || std::memcmp(&p, &q, sizeof p) == 0;
}

// Five of the ten cases give signed zeros, infinities or NaN, so these reach coefficients, signals
// and states often. Once the fuzzer's bytes run out, the range draw returns its minimum, 0, and
// the remaining values are +0.
template <class T>
T draw(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: return T(0);
        case 1: return -T(0);
        case 2: return INFINITY;
        case 3: return -INFINITY;
        case 4: return NAN;
        default: return static_cast<T>(in.ConsumeFloatingPointInRange<double>(-4.0, 4.0));
    }
}

// Every buffer holds P scalars per number, with real and imaginary parts interleaved when complex.
// Element counts and indices below are therefore multiplied by P, and byte strides carry P times
// the scalar size.
template <class T>
void run(FuzzedDataProvider& in, int kind, bool complex) {
    const int P = complex ? 2 : 1;
    // Gives 0 for float, 1 for double, 2 for complex float and 3 for complex double.
    const int type = (sizeof(T) == 4 ? 0 : 1) + (complex ? 2 : 0);
    // Coefficients.
    const std::int64_t bLength = in.ConsumeIntegralInRange<std::int64_t>(1, kind == 2 ? 40 : 12);
    const std::int64_t aLength = kind == 0 ? in.ConsumeIntegralInRange<std::int64_t>(1, 8) : 1;
    // For kind 1, bLength counts sections of six numbers each, so three complex sections take 2 *
    // 6 * 3 = 36 scalars.
    std::vector<T> b(static_cast<std::size_t>(P * (kind == 1 ? 6 * bLength : bLength)));
    std::vector<T> a(static_cast<std::size_t>(P * aLength));
    for (T& v : b) v = draw<T>(in);
    for (T& v : a) v = draw<T>(in);
    // Runs after the general fill, which may have left a zero, infinity or NaN here. The real part
    // of the leading coefficient ends up finite and at least 0.25.
    if (kind == 0) {
        a[0] = static_cast<T>(in.ConsumeFloatingPointInRange<double>(0.25, 4.0));
        if (complex) a[1] = static_cast<T>(in.ConsumeFloatingPointInRange<double>(-1.0, 1.0));
    }
    if (kind == 1)
        for (std::int64_t s = 0; s < bLength; ++s) {
            // Entry 3 of each section is set to exactly one. In complex section 1 that is scalars
            // 18 and 19, holding 1 and 0.
            b[static_cast<std::size_t>(P * (6 * s + 3))] = T(1);
            if (complex) b[static_cast<std::size_t>(P * (6 * s + 3) + 1)] = T(0);
        }
    // With bLength 3 and aLength 5, K is 5 and each channel has 4 states. A kind 0 filter with K
    // of 1 would have none and is left out; kind 2 with one tap still runs, with zero state rows.
    const std::int64_t K = kind == 0 ? std::max(bLength, aLength) : bLength;
    if (kind == 0 && K < 2) return;
    const std::int64_t n = kind == 1 ? 2 : K - 1;
    // X: (N, C1, C2) in one of the six memory orders, time maybe reversed.
    const std::int64_t N = in.ConsumeIntegralInRange<std::int64_t>(0, 200);
    const std::int64_t C1 = in.ConsumeIntegralInRange<std::int64_t>(1, 5);
    const std::int64_t C2 = in.ConsumeIntegralInRange<std::int64_t>(1, 20);
    const std::int64_t dims[3] = {N, C1, C2};
    int order[3] = {0, 1, 2};
    // Stepping zero to five permutations on from the sorted order reaches all six memory orders.
    for (int k = in.ConsumeIntegralInRange<int>(0, 5); k > 0; --k) std::next_permutation(order, order + 3);
    std::int64_t xs[3], step = P * static_cast<std::int64_t>(sizeof(T));
    // The last axis in the order gets the smallest stride. For real doubles with dims 10, 2, 3 in
    // plain order, the strides are 48, 24 and 8. An extent of 0 counts as 1 so that the outer
    // strides do not collapse to zero.
    for (int k = 2; k >= 0; --k) xs[order[k]] = step, step *= std::max<std::int64_t>(dims[order[k]], 1);
    std::vector<T> x(static_cast<std::size_t>(P * N * C1 * C2));
    for (T& v : x) v = draw<T>(in);
    char* x0 = reinterpret_cast<char*>(x.data());
    // Moves the base to the last time sample and negates the stride, so time N - 1 lands on the
    // start of the block. Without samples the base would move before the buffer, hence the test on
    // N.
    if (in.ConsumeBool() && N > 0) x0 += (N - 1) * xs[0], xs[0] = -xs[0];
    auto xAt = [&](std::int64_t t, std::int64_t c1, std::int64_t c2) {
        return reinterpret_cast<const T*>(x0 + t * xs[0] + c1 * xs[1] + c2 * xs[2]);
    };
    // Y and ZF in C order, guards after them; zi dense or broadcast over C1.
    constexpr std::size_t kGuard = 8;
    // Exactly representable in float and double, so the bitwise check holds. The outputs start out
    // filled with it too, so an element the call leaves unwritten shows up in the comparison with
    // the reference.
    const T guard = static_cast<T>(12345.0);
    const std::size_t ySize = static_cast<std::size_t>(P * N * C1 * C2);
    const std::int64_t rows = kind == 1 ? 2 * bLength : n;
    const std::size_t zSize = static_cast<std::size_t>(P * rows * C1 * C2);
    std::vector<T> y(ySize + kGuard, guard), zf(zSize + kGuard, guard), zi(zSize);
    for (T& v : zi) v = draw<T>(in);
    const bool withStates = in.ConsumeBool(), broadcast = in.ConsumeBool();
    const std::int64_t e = P * static_cast<std::int64_t>(sizeof(T));
    const std::int64_t ys[3] = {C1 * C2 * e, C2 * e, e};
    std::int64_t zd[4], zs[4], fs[4];
    const int zn = kind == 1 ? 4 : 3;
    if (kind == 1) {
        zd[0] = bLength, zd[1] = 2, zd[2] = C1, zd[3] = C2;
        fs[3] = e, fs[2] = C2 * e, fs[1] = C1 * C2 * e, fs[0] = 2 * C1 * C2 * e;
    } else {
        zd[0] = n, zd[1] = C1, zd[2] = C2;
        fs[2] = e, fs[1] = C2 * e, fs[0] = C1 * C2 * e;
    }
    std::copy(fs, fs + zn, zs);
    // Index zn - 2 is the C1 axis in both the 3-D and 4-D layouts. A zero stride makes every C1
    // read the first C1 plane of zi, while ZF keeps its dense strides.
    if (broadcast) zs[zn - 2] = 0;
    const pilquayView xv{x0, 0, 3, dims, xs}, yv{y.data(), 0, 3, dims, ys};
    const pilquayView ziv{zi.data(), 0, zn, zd, zs}, zfv{zf.data(), 0, zn, zd, fs};
    const std::int32_t threads = in.ConsumeIntegralInRange<std::int32_t>(0, 4);
    pilquayOutcome outcome{};
    const std::int32_t status = pilquayLinearFilter(
        kind, type, b.data(), kind == 1 ? bLength : bLength, a.data(), aLength, &xv,
        withStates ? &ziv : nullptr, &yv, withStates ? &zfv : nullptr, threads, &outcome);
    // The arguments are built to be valid, so any other status is a finding.
    if (status != PILQUAY_DONE) finding(outcome.message);
    for (std::size_t g = 0; g < kGuard; ++g)
        if (!same(y[ySize + g], guard) || !same(zf[zSize + g], guard)) finding("wrote past Y or ZF");
    // Each channel against the reference loop.
    auto num = [&](const T* v, std::int64_t i) {
        return Number<T>{v[P * i], complex ? v[P * i + 1] : T(0)};
    };
    for (std::int64_t c1 = 0; c1 < C1; ++c1)
        for (std::int64_t c2 = 0; c2 < C2; ++c2) {
            std::vector<Number<T>> signal(static_cast<std::size_t>(N)), states(static_cast<std::size_t>(rows));
            // The reference loops work in place: signal goes in as X and comes out as the expected
            // Y, and states likewise turn from ZI into the expected ZF.
            for (std::int64_t t = 0; t < N; ++t) signal[t] = num(xAt(t, c1, c2), 0);
            for (std::int64_t r = 0; r < rows && withStates; ++r) {
                const std::int64_t s = kind == 1 ? r / 2 : r, j = kind == 1 ? r % 2 : 0;
                // With C1 = 2 and C2 = 3, row 3 of kind 1 is section 1, state 1, so channel (1, 2)
                // reads element ((1 * 2 + 1) * 2 + 1) * 3 + 2 = 23. Broadcasting replaces c1 by 0,
                // matching the zero stride given to the call.
                const std::int64_t at = kind == 1 ? ((s * 2 + j) * C1 + (broadcast ? 0 : c1)) * C2 + c2
                                                  : (s * C1 + (broadcast ? 0 : c1)) * C2 + c2;
                states[r] = num(zi.data(), at);
            }
            // The real reference takes plain scalars, so its results are copied back into the real
            // parts for the shared comparison below.
            if (kind == 0 && !complex) {
                std::vector<T> bb, aa, xx, zz;
                for (std::int64_t i = 0; i < bLength; ++i) bb.push_back(b[i]);
                for (std::int64_t i = 0; i < aLength; ++i) aa.push_back(a[i]);
                for (auto& v : signal) xx.push_back(v.re);
                for (auto& v : states) zz.push_back(v.re);
                linear_reference::direct(bb, aa, xx, zz);
                for (std::int64_t t = 0; t < N; ++t) signal[t].re = xx[t];
                for (std::int64_t r = 0; r < rows; ++r) states[r].re = zz[r];
            } else if (kind == 0) {
                std::vector<Number<T>> bb, aa;
                for (std::int64_t i = 0; i < bLength; ++i) bb.push_back(num(b.data(), i));
                for (std::int64_t i = 0; i < aLength; ++i) aa.push_back(num(a.data(), i));
                linear_reference::directComplex(bb, aa, signal, states);
            } else if (kind == 1) {
                std::vector<Number<T>> sos;
                for (std::int64_t i = 0; i < 6 * bLength; ++i) sos.push_back(num(b.data(), i));
                linear_reference::sections(sos, signal, states, complex);
            } else {
                std::vector<Number<T>> taps;
                for (std::int64_t i = 0; i < bLength; ++i) taps.push_back(num(b.data(), i));
                linear_reference::fir(taps, signal, states, withStates);
            }
            for (std::int64_t t = 0; t < N; ++t) {
                const T* got = y.data() + P * ((t * C1 + c1) * C2 + c2);
                if (!same(got[0], signal[t].re) || (complex && !same(got[1], signal[t].im)))
                    finding("Y differs from the reference loop");
            }
            for (std::int64_t r = 0; r < rows && withStates; ++r) {
                const std::int64_t s = kind == 1 ? r / 2 : r, j = kind == 1 ? r % 2 : 0;
                // Unlike the index into zi, this one keeps c1 even when broadcasting, because each
                // channel has its own final states.
                const std::int64_t at = kind == 1 ? ((s * 2 + j) * C1 + c1) * C2 + c2 : (s * C1 + c1) * C2 + c2;
                const T* got = zf.data() + P * at;
                if (!same(got[0], states[r].re) || (complex && !same(got[1], states[r].im)))
                    finding("ZF differs from the reference loop");
            }
        }
}

}  // namespace

// The order of the draws decides what each byte means, so adding or moving one changes what saved
// inputs test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int kind = in.ConsumeIntegralInRange<int>(0, 2);
    const bool complex = in.ConsumeBool();
    if (in.ConsumeBool()) run<float>(in, kind, complex);
    else run<double>(in, kind, complex);
    return 0;
}
