// lfilter's and sosfilt's lane loops against the plain reference loops
// (linear_filter_reference.h), bit for bit: every target this processor
// runs, float and double, real and complex, one and two groups of lanes,
// filter lengths on both sides of the loops' register limits; and the
// entry over strided, reversed and broadcast views at every thread count.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "filter/target_choice.h"
#include "engine/linear_filter_tables.h"
#include "linear_filter.h"
#include "tests/engine/linear_filter_reference.h"

// The free store of this executable (the front's library calls it too),
// with a countdown: while armed, the n-th allocation fails with
// std::bad_alloc.
namespace {
// One-based countdown read by operator new: storing 3 lets two allocations through and fails the
// third. It means something only while armed is true.
std::atomic<long> allocationsLeft{0};
std::atomic<bool> armed{false};
}  // namespace

void* operator new(std::size_t size) {
    // The short circuit keeps the countdown still while unarmed. fetch_sub returns the old value,
    // so with several threads allocating at once exactly one of them sees 1 and throws.
    if (armed.load() && allocationsLeft.fetch_sub(1) == 1) {
        // Disarmed before the throw, so allocations made while the failure is being handled
        // succeed again. The cleared flag is also how the test learns that the n-th allocation was
        // reached.
        armed.store(false);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which here would read as exhausted memory; asking for one byte
    // keeps null meaning failure alone.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// The array form forwards to the scalar one, so an array allocation moves the countdown once and
// its memory comes from malloc as well.
void* operator new[](std::size_t size) { return operator new(size); }
// GCC sees these frees of what the operators above return as mismatched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// Memory from the operators above is malloc's, so each form of delete has to end in free; a form
// left to the library could hand the block to another allocator.
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms drop the size, since free finds it by itself.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using linear_reference::Number;

// Turns one entry of the target list into one table element: the address of that target's loops,
// or null where the target isn't built. The lanes, target and test arguments go unused here.
#define PILQUAY_TARGET_LINEAR(name, lanes, target, test) \
    PILQUAY_IF_TARGET_BUILT(name, &pilquay_target_##name::kLinearLoops, nullptr),
// Indexed by the same number that targetCount() and targetAvailable() use, so the list's order
// must agree with that numbering. Null elements keep the later indices in place and have to be
// skipped before use.
const LinearLoops* const kTargets[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_LINEAR)};
#undef PILQUAY_TARGET_LINEAR

// Equality of representation: +0 and -0 differ, though == would call them equal. NaNs are the one
// exception and match each other whatever their sign or payload.
template <class T>
bool sameBits(T p, T q) {
    // Which NaN an operation passes on can depend on operand order and on the instruction used, so
    // lanes and reference may rightly disagree about the payload.
    if (std::isnan(p) && std::isnan(q)) return true;
    return std::memcmp(&p, &q, sizeof p) == 0;
}

// Picks the float or double set by the size of T. The choice must be made with if constexpr,
// because the two members have different types and the other return would not compile.
template <class T>
const LinearKernels<T>& kernels(const LinearLoops& l) {
    if constexpr (sizeof(T) == 4) return l.f;
    else return l.d;
}

// Noise with -0, both infinities and a NaN among the first samples of
// some channels.
template <class T>
std::vector<Number<T>> draw(std::mt19937_64& rng, std::size_t n, bool complex, bool special) {
    // Drawn in double and then narrowed to T, so the generator advances alike for float and double
    // with the same seed.
    std::normal_distribution<double> normal;
    std::vector<Number<T>> v(n);
    // Braces evaluate left to right, so the real part takes its number before the imaginary one.
    // Real data draws a single number per element and leaves im at +0.
    for (auto& e : v) e = {T(normal(rng)), complex ? T(normal(rng)) : T(0)};
    // The largest index written is 8, so vectors of eight elements or fewer keep plain noise even
    // when special is asked for.
    if (special && n > 8) {
        const T inf = std::numeric_limits<T>::infinity();
        // In real data sample 6 gets a zero imaginary part instead of -inf, so im stays zero
        // throughout.
        v[2].re = -T(0), v[4].re = inf, v[6].im = complex ? -inf : T(0),
        v[8].re = std::numeric_limits<T>::quiet_NaN();
    }
    return v;
}

// One kind's lane loop on G*W channels of `samples` samples, each lane
// against the reference loop on its channel.
template <class T>
void checkKind(const LinearLoops& loops, int kind, bool complex, int G, int length, int samples,
               std::uint64_t seed) {
    // kind selects the loop: 0 is the direct form with b and a, 1 the second-order sections, 2 the
    // FIR sums. For kind 1, length counts sections; otherwise it counts the taps in b.
    const LinearKernels<T>& k = kernels<T>(loops);
    // loops.lanes counts 64-bit lanes. With lanes = 4 this gives W = 4 for double and 8 for float,
    // while P is the number of scalars in one sample.
    const int W = loops.lanes * 8 / static_cast<int>(sizeof(T)), P = complex ? 2 : 1;
    // R is the width in scalars of one tile row, holding one time step of all lanes; complex data
    // doubles the width but not the lane count.
    const int R = G * W * P, lanes = G * W;
    std::mt19937_64 rng(seed);
    // Place of part p of lane l in a row: groups follow one another, and within a group the W real
    // parts precede the W imaginary parts. With W = 4 and P = 2, lane 5's imaginary part is at 1 *
    // 8 + 1 + 4 = 13 of a 16-wide row.
    auto at = [&](int l, int p) { return (l / W) * W * P + l % W + p * W; };
    std::vector<Number<T>> b = draw<T>(rng, static_cast<std::size_t>(length), complex, false);
    // For the direct form a gets length / 2 + 1 coefficients, so from length 3 on it is shorter
    // than b and has to be padded: length 9 gives 5. The other kinds don't use it.
    std::vector<Number<T>> a = draw<T>(rng, static_cast<std::size_t>(kind == 0 ? length / 2 + 1 : 1),
                                       complex, false);
    // A leading coefficient other than 1 makes the normalization matter, and a fixed one keeps a
    // draw near zero from becoming the divisor.
    if (kind == 0) a[0].re = T(1.5);
    std::vector<std::vector<Number<T>>> x(lanes), z(lanes);
    // State rows per channel: one fewer than the longer coefficient list for the direct form, two
    // per section, and length - 1 for FIR. Seven sections make 14 rows, nine taps make 8.
    const int rows = kind == 0 ? std::max(length, static_cast<int>(a.size())) - 1
                     : kind == 1 ? 2 * length
                                 : length - 1;
    for (int l = 0; l < lanes; ++l) {
        // Special values go to lanes 0, 3, 6 and so on, next to lanes of ordinary noise, so a NaN
        // or infinity that leaks into a neighbouring lane shows up as a mismatch.
        x[l] = draw<T>(rng, static_cast<std::size_t>(samples), complex, l % 3 == 0);
        z[l] = draw<T>(rng, static_cast<std::size_t>(rows), complex, false);
    }
    // The extra rows matter to FIR, whose samples start after length - 1 rows of history. The
    // recursive kinds use just the first `samples` rows.
    std::vector<T> tile(static_cast<std::size_t>((samples + std::max(rows, 0)) * R));
    std::vector<T> states(static_cast<std::size_t>(std::max(rows, 1) * R));
    std::vector<T> coefficients;
    // Repeats a coefficient W times so that a whole register can be loaded from it. The order of
    // the put calls below is therefore the memory layout the kernels read, and it must not change
    // on its own.
    auto put = [&](T v) { coefficients.insert(coefficients.end(), static_cast<std::size_t>(W), v); };
    // The reference loops work in place: y enters as the input and leaves as the output, and zf
    // likewise turns from initial into final states. x and z keep the originals.
    std::vector<std::vector<Number<T>>> y = x, zf = z;
    // FIR windows at the first samples reach back over H rows. These stay zero from the vector's
    // construction, which matches the zero state given to the reference.
    const int H = kind == 2 ? length - 1 : 0;
    for (int l = 0; l < lanes; ++l) {
        for (int t = 0; t < samples; ++t)
            for (int p = 0; p < P; ++p)
                tile[(H + t) * R + at(l, p)] = p ? x[l][t].im : x[l][t].re;
        // FIR is left out because its loop takes no states; its past lives in the tile's leading
        // rows.
        for (int r = 0; r < rows && kind != 2; ++r)
            for (int p = 0; p < P; ++p) states[r * R + at(l, p)] = p ? z[l][r].im : z[l][r].re;
    }
    std::vector<T> out(static_cast<std::size_t>(samples * R));
    if (kind == 0) {
        // The kernels take a single length K for both lists, so the shorter one is filled up with
        // zero coefficients.
        const int K = std::max(length, static_cast<int>(a.size()));
        std::vector<Number<T>> bp = b, ap = a;
        bp.resize(K), ap.resize(K);
        if (!complex) {
            // The real loop takes coefficients already divided by a[0], all of b first and then
            // all of a, whose first entry becomes 1. The reference below gets the undivided lists.
            for (int i = 0; i < K; ++i) put(bp[i].re / a[0].re);
            for (int i = 0; i < K; ++i) put(ap[i].re / a[0].re);
            // Outputs replace the inputs in the tile and the final states replace the initial
            // ones, which is why the comparison at the end reads both buffers back.
            k.direct(coefficients.data(), K, tile.data(), samples, states.data(), G);
            for (int l = 0; l < lanes; ++l) {
                // The real reference works on plain scalars, so the real parts are copied out,
                // filtered in place and put back. The imaginary parts stay zero and are never
                // compared when P is 1.
                std::vector<T> br, ar, xr, zr;
                for (auto& e : b) br.push_back(e.re);
                for (auto& e : a) ar.push_back(e.re);
                for (auto& e : x[l]) xr.push_back(e.re);
                for (auto& e : z[l]) zr.push_back(e.re);
                linear_reference::direct(br, ar, xr, zr);
                for (int t = 0; t < samples; ++t) y[l][t].re = xr[t];
                for (int r = 0; r < rows; ++r) zf[l][r].re = zr[r];
            }
        } else {
            // A complex a[0] is not divided out in advance. The coefficients are multiplied by its
            // conjugate, and the squared modulus m goes to the kernel as a separate argument.
            const Number<T> a0 = a[0];
            const T m = a0.re * a0.re + a0.im * a0.im;
            std::vector<Number<T>> tb(K), ta(K);
            for (int i = 0; i < K; ++i) {
                // c times the conjugate of a0. For c = 1 + 2i and a0 = 3 + 4i: rr = 3, ii = 8, ir
                // = 6, ri = 4, giving 11 + 2i; with m = 25 the quotient c / a0 is 0.44 + 0.08i.
                auto turn = [&](Number<T> c) {
                    const T rr = c.re * a0.re, ii = c.im * a0.im, ir = c.im * a0.re, ri = c.re * a0.im;
                    return Number<T>{rr + ii, ir - ri};
                };
                tb[i] = turn(bp[i]), ta[i] = turn(ap[i]);
            }
            // Four runs of K coefficients, each W wide: real b, imaginary b, real a, imaginary a.
            for (auto& e : tb) put(e.re);
            for (auto& e : tb) put(e.im);
            for (auto& e : ta) put(e.re);
            for (auto& e : ta) put(e.im);
            k.directComplex(coefficients.data(), m, K, tile.data(), samples, states.data(), G);
            // The reference starts from the unturned b and a, so the preparation of the
            // coefficients is under test here together with the loop.
            for (int l = 0; l < lanes; ++l) linear_reference::directComplex(b, a, y[l], zf[l]);
        }
    } else if (kind == 1) {
        // Six coefficients per section, three of the numerator and then three of the denominator,
        // with the sections one after another.
        std::vector<Number<T>> sos;
        for (int s = 0; s < length; ++s) {
            auto row = draw<T>(rng, 6, complex, false);
            // The denominator's leading coefficient has to be exactly 1, because the kernel never
            // receives it and nothing here divides by it.
            row[3] = {T(1), T(0)};
            sos.insert(sos.end(), row.begin(), row.end());
        }
        // Skips index 3, the leading 1, so a section hands five coefficients to the kernel.
        const int used[5] = {0, 1, 2, 4, 5};
        for (int s = 0; s < length; ++s) {
            // The layout goes section by section: five real parts, then five imaginary ones if
            // complex. This differs from the direct form, where the real parts of the whole list
            // come first.
            for (int i : used) put(sos[6 * s + i].re);
            if (complex)
                for (int i : used) put(sos[6 * s + i].im);
        }
        if (complex) k.sectionsComplex(coefficients.data(), length, tile.data(), samples, states.data(), G);
        else k.sections(coefficients.data(), length, tile.data(), samples, states.data(), G);
        // Sections, like the direct form, run in place, so y and zf hold the expected outputs and
        // states afterwards.
        for (int l = 0; l < lanes; ++l) linear_reference::sections(sos, y[l], zf[l], complex);
    } else {
        for (auto& e : b) put(e.re);
        if (complex)
            for (auto& e : b) put(e.im);
        // Both FIR loops share one signature, so a single call below serves real and complex data.
        auto sums = complex ? k.firComplex : k.fir;
        // The signal starts at row H, and outputs go to a buffer of their own, since later windows
        // still need the input. The flag before the output pointer is true when the signal is no
        // longer than the taps: 39 samples with 40 taps set it, 97 clear it.
        sums(coefficients.data(), length, tile.data(), H, 0, 0, samples, samples,
             !(samples > length), out.data());
        for (int l = 0; l < lanes; ++l) {
            // Zero initial states stand for the zero history rows of the tile; the final states
            // are not compared for this kind.
            std::vector<Number<T>> none(static_cast<std::size_t>(std::max(rows, 0)));
            linear_reference::fir(b, y[l], none, false);
        }
    }
    // FIR wrote to out and the recursive kinds into the tile. Both start at row 0 with the same
    // row width, so one loop can check either.
    const std::vector<T>& result = kind == 2 ? out : tile;
    for (int l = 0; l < lanes; ++l) {
        for (int t = 0; t < samples; ++t)
            for (int p = 0; p < P; ++p) {
                const T got = result[t * R + at(l, p)], want = p ? y[l][t].im : y[l][t].re;
                ASSERT_TRUE(sameBits(got, want)) << "kind " << kind << " lane " << l << " sample " << t
                                                 << " part " << p << ": " << got << " vs " << want;
            }
        // Final states matter as much as outputs, since a caller may continue the signal from
        // them.
        for (int r = 0; r < rows && kind != 2; ++r)
            for (int p = 0; p < P; ++p)
                ASSERT_TRUE(sameBits(states[r * R + at(l, p)], p ? zf[l][r].im : zf[l][r].re))
                    << "kind " << kind << " lane " << l << " state " << r;
    }
}

TEST(LinearFilterLoops, EveryTargetGivesTheReferenceBits) {
    for (std::int32_t t = 0; t < targetCount(); ++t) {
        // A target the processor lacks must be passed over before its loops are called, as its
        // instructions would trap; a target that isn't built has no loops at all.
        if (!targetAvailable(t) || kTargets[t] == nullptr) continue;
        const LinearLoops& loops = *kTargets[t];
        for (bool complex : {false, true})
            for (int G : {1, 2}) {
                // Direct form: states in registers up to 16 (8 complex), then in rows.
                for (int length : {2, 3, 5, 9, 10, 17, 18, 24}) {
                    // Seeds derive from the parameters, so a failing case draws the same data when
                    // it is run again, while float and double get different draws.
                    checkKind<double>(loops, 0, complex, G, length, 41, 7 * length + G);
                    checkKind<float>(loops, 0, complex, G, length, 41, 11 * length + G);
                }
                for (int count : {1, 2, 7, 13}) {
                    checkKind<double>(loops, 1, complex, G, count, 41, 13 * count + G);
                    checkKind<float>(loops, 1, complex, G, count, 41, 17 * count + G);
                }
            }
        // The FIR loops take no group count, so a single group is all there is to vary here.
        for (bool complex : {false, true})
            for (int length : {1, 2, 5, 12, 40}) {
                // Signals longer and shorter than the taps.
                for (int samples : {3, 39, 97}) {
                    checkKind<double>(loops, 2, complex, 1, length, samples, 19 * length + samples);
                    checkKind<float>(loops, 2, complex, 1, length, samples, 23 * length + samples);
                }
            }
    }
}

// The tile moves through the registers: every bit, NaN payloads included,
// to its place and back, for counts around the block size.
template <class T>
void checkMoves(const LinearLoops& loops, int P) {
    // Offsets and widths are chosen to catch a move that assumes aligned or tightly packed rows.
    const LinearKernels<T>& k = kernels<T>(loops);
    // A row is wider than the data: starting at W / 2, complex lanes take 2 * W scalars and still
    // end within 3 * W. For W = 8 that is scalars 4 to 19 of 24.
    const int W = loops.lanes * 8 / static_cast<int>(sizeof(T)), R = 3 * W;
    typedef std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t> Bits;
    std::mt19937_64 rng(W);
    // Nothing, a single row, one short of a block, exactly one block, and three blocks with a
    // remainder.
    for (int count : {0, 1, W - 1, W, 3 * W + 1}) {
        std::vector<std::vector<T>> channel(static_cast<std::size_t>(W));
        std::vector<T*> lanes;
        for (auto& c : channel) {
            c.resize(static_cast<std::size_t>(P * count));
            for (T& v : c) {
                // Raw random bits rather than random numbers, so NaNs with arbitrary payloads and
                // subnormals can occur. memcpy carries the pattern over without any conversion.
                const Bits bits = static_cast<Bits>(rng());
                std::memcpy(&v, &bits, sizeof v);
            }
            // Taken after the resize, which may move the storage; the channel is not resized again
            // while the pointer is in use.
            lanes.push_back(c.data());
        }
        // At least one row even for count 0, so that the start at W / 2 still lies inside the
        // buffer.
        std::vector<T> rows(static_cast<std::size_t>(std::max(count, 1) * R));
        (P == 2 ? k.moveInComplex : k.moveIn)(rows.data() + W / 2, R, lanes.data(), count);
        // On the tile side the parts of a sample lie W apart, on the channel side they are
        // neighbours. memcmp is used since sameBits would accept a changed NaN payload.
        for (int t = 0; t < count; ++t)
            for (int w = 0; w < W; ++w)
                for (int p = 0; p < P; ++p)
                    ASSERT_EQ(std::memcmp(&rows[t * R + W / 2 + p * W + w], &channel[w][P * t + p], sizeof(T)), 0);
        // Filled with zeros, so moveOut has to write each sample for the round trip to succeed.
        std::vector<std::vector<T>> back(channel.size(), std::vector<T>(static_cast<std::size_t>(P * count)));
        std::vector<T*> out;
        for (auto& c : back) out.push_back(c.data());
        (P == 2 ? k.moveOutComplex : k.moveOut)(rows.data() + W / 2, R, out.data(), count);
        // With count 0 the vectors are empty and data() may be null, which memcmp must not be
        // given.
        for (int w = 0; w < W && count > 0; ++w)
            ASSERT_EQ(std::memcmp(back[w].data(), channel[w].data(), P * count * sizeof(T)), 0);
    }
}

// One complex channel's sections side by side against the reference, for
// every section count the lanes hold, on every target.
template <class T>
void checkPipeline(const LinearLoops& loops) {
    // Here the lanes hold the sections of one channel instead of different channels: section s
    // uses lane s of the coefficient and state rows.
    const LinearKernels<T>& k = kernels<T>(loops);
    const int W = loops.lanes * 8 / static_cast<int>(sizeof(T));
    std::mt19937_64 rng(3 * W);
    // Two sections are the fewest tried, and W is the limit because each section needs a lane of
    // its own.
    for (int count = 2; count <= W; ++count) {
        std::vector<Number<T>> sos;
        for (int s = 0; s < count; ++s) {
            auto row = draw<T>(rng, 6, true, false);
            row[3] = {T(1), T(0)};
            sos.insert(sos.end(), row.begin(), row.end());
        }
        const int samples = 37;
        auto x = draw<T>(rng, samples, true, true);
        auto z = draw<T>(rng, static_cast<std::size_t>(2 * count), true, false);
        // Five complex coefficients make 10 rows of W scalars, and two complex states make 4.
        // Lanes from count on keep their zeros.
        std::vector<T> c(static_cast<std::size_t>(10 * W)), states(static_cast<std::size_t>(4 * W));
        const int used[5] = {0, 1, 2, 4, 5};
        for (int s = 0; s < count; ++s) {
            for (int i = 0; i < 5; ++i) {
                // Real and imaginary rows alternate. With W = 4, section 1's coefficient i = 3
                // (index 4 of its six) has its real part at 6 * 4 + 1 = 25 and its imaginary part
                // at 29.
                c[(2 * i) * W + s] = sos[6 * s + used[i]].re;
                c[(2 * i + 1) * W + s] = sos[6 * s + used[i]].im;
            }
            for (int j = 0; j < 2; ++j) {
                states[(2 * j) * W + s] = z[2 * s + j].re;
                states[(2 * j + 1) * W + s] = z[2 * s + j].im;
            }
        }
        std::vector<T> in, out(static_cast<std::size_t>(2 * samples));
        // The channel is passed as interleaved pairs, and the 2s in the call below match the two
        // scalars each sample takes in both buffers.
        for (auto& v : x) in.push_back(v.re), in.push_back(v.im);
        k.pipelineComplex(c.data(), count, in.data(), 2, out.data(), 2, samples, states.data());
        // Runs after the kernel and overwrites x and z, whose starting values were already copied
        // into in and states.
        linear_reference::sections(sos, x, z, true);
        for (int t = 0; t < samples; ++t) {
            ASSERT_TRUE(sameBits(out[2 * t], x[t].re)) << count << " sections, sample " << t;
            ASSERT_TRUE(sameBits(out[2 * t + 1], x[t].im)) << count << " sections, sample " << t;
        }
        // Sections side by side work on different samples at a given moment, so matching final
        // states show that each one was carried through the last sample and not beyond.
        for (int s = 0; s < count; ++s)
            for (int j = 0; j < 2; ++j) {
                ASSERT_TRUE(sameBits(states[(2 * j) * W + s], z[2 * s + j].re));
                ASSERT_TRUE(sameBits(states[(2 * j + 1) * W + s], z[2 * s + j].im));
            }
    }
}

// FIR outputs side by side along one real or complex channel against the
// reference's whole windows, for output counts around the register blocks.
template <class T>
void checkAlongTime(const LinearLoops& loops, bool complex) {
    const LinearKernels<T>& k = kernels<T>(loops);
    const int W = loops.lanes * 8 / static_cast<int>(sizeof(T)), P = complex ? 2 : 1;
    std::mt19937_64 rng(5 * W + P);
    for (int K : {1, 2, 7, 40})
        for (int count : {1, W - 1, 4 * W, 4 * W + 3, 9 * W + 1}) {
            // A whole window needs K samples, so count outputs need K - 1 more samples than
            // outputs: 16 outputs of 7 taps read 22 samples.
            const int N = count + K - 1;
            auto taps = draw<T>(rng, static_cast<std::size_t>(K), complex, false);
            auto x = draw<T>(rng, static_cast<std::size_t>(N), complex, true);
            // Taps are passed once each, not repeated per lane as in the tile loops: K real parts,
            // then K imaginary parts if complex.
            std::vector<T> t(static_cast<std::size_t>(P * K)), xs, y(static_cast<std::size_t>(P * count));
            for (int j = 0; j < K; ++j) {
                t[j] = taps[j].re;
                if (complex) t[K + j] = taps[j].im;
            }
            for (auto& v : x) {
                // Samples stay in time order, with the parts of a complex sample next to each
                // other.
                xs.push_back(v.re);
                if (complex) xs.push_back(v.im);
            }
            (complex ? k.firAlongTimeComplex : k.firAlongTime)(t.data(), K, xs.data(), count, y.data());
            // Outputs K - 1 .. N - 1 of the full convolution are the whole windows.
            std::vector<Number<T>> none(static_cast<std::size_t>(K - 1));
            if (N > K) {
                linear_reference::fir(taps, x, none, false);
                // The reference overwrote x with the full run of outputs. Its first K - 1 still
                // involve the zero state, so kernel output i is compared with x[K - 1 + i].
                for (int i = 0; i < count; ++i)
                    for (int p = 0; p < P; ++p)
                        ASSERT_TRUE(sameBits(y[P * i + p], p ? x[K - 1 + i].im : x[K - 1 + i].re))
                            << K << " taps, output " << i << " part " << p;
            }
        }
}

TEST(LinearFilterLoops, FirAlongTimeGivesTheReferenceBits) {
    for (std::int32_t t = 0; t < targetCount(); ++t) {
        if (!targetAvailable(t) || kTargets[t] == nullptr) continue;
        for (bool complex : {false, true}) {
            checkAlongTime<float>(*kTargets[t], complex);
            checkAlongTime<double>(*kTargets[t], complex);
        }
    }
}

// The number of sections tried depends on the register width, so float reaches twice as many as
// double on the same target.
TEST(LinearFilterLoops, OneComplexChannelsPipelineGivesTheReferenceBits) {
    for (std::int32_t t = 0; t < targetCount(); ++t) {
        if (!targetAvailable(t) || kTargets[t] == nullptr) continue;
        checkPipeline<float>(*kTargets[t]);
        checkPipeline<double>(*kTargets[t]);
    }
}

TEST(LinearFilterLoops, TileMovesKeepEveryBit) {
    for (std::int32_t t = 0; t < targetCount(); ++t) {
        if (!targetAvailable(t) || kTargets[t] == nullptr) continue;
        // P chooses between the real and the complex pair of moves inside checkMoves.
        for (int P : {1, 2}) {
            checkMoves<float>(*kTargets[t], P);
            checkMoves<double>(*kTargets[t], P);
        }
    }
}

// The entry: X (samples, 3, 5) as a view with the time axis reversed and
// the channels strided, zi broadcast over the first channel axis, Y and
// ZF dense; every thread count gives the reference's bits.
TEST(LinearFilterEntry, ViewsAndThreadsGiveTheReferenceBits) {
    const std::int64_t N = 3000, C1 = 3, C2 = 40;
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal;
    // Backing store (N, C1, 2*C2) in C order; the view takes every other
    // channel of the last axis and runs time backwards.
    std::vector<double> store(static_cast<std::size_t>(N * C1 * 2 * C2));
    for (double& v : store) v = normal(rng);
    // The view takes even columns, so index 7 lies in a gap and its infinity must not reach any
    // output. Index 40 is column 40 of stored row 0, which the view shows as channel (0, 20) at
    // its last sample, t = 2999.
    store[7] = std::numeric_limits<double>::infinity();
    store[40] = -0.0;
    const std::int64_t xd[3] = {N, C1, C2};
    // Strides are in bytes and signed: one step in time goes back 3 * 80 * 8 = 1920 bytes, one
    // step along the last axis skips 16.
    const std::int64_t xs[3] = {-C1 * 2 * C2 * 8, 2 * C2 * 8, 2 * 8};
    // With a negative time stride the pointer must name the last stored row, which is the view's t
    // = 0.
    pilquayView x{store.data() + (N - 1) * C1 * 2 * C2, 0, 3, xd, xs};
    auto channel = [&](std::int64_t c1, std::int64_t c2) {
        std::vector<double> v(static_cast<std::size_t>(N));
        // Spells out the same mapping as the strides, independently of them, so that the reference
        // sees each channel forwards and contiguous.
        for (std::int64_t t = 0; t < N; ++t) v[t] = store[((N - 1 - t) * C1 + c1) * 2 * C2 + 2 * c2];
        return v;
    };
    // a[0] = 1.25 requires the normalization, and a is shorter than b, so the direct form has to
    // pad it.
    const std::vector<double> b = {0.2, 0.3, -0.1, 0.05, 0.4}, a = {1.25, -0.5, 0.25};
    // Five taps leave four states, the same number for the direct form and for FIR.
    const std::int64_t n = 4;
    std::vector<double> zi(static_cast<std::size_t>(n * C2));
    for (double& v : zi) v = normal(rng);
    // The zero stride on the middle axis makes the three channel rows read the same n * C2 values,
    // so zi holds no copies.
    const std::int64_t zd[3] = {n, C1, C2}, zs[3] = {C2 * 8, 0, 8};
    pilquayView ziv{zi.data(), 0, 3, zd, zs};
    for (int kind : {PILQUAY_LINEAR_DIRECT, PILQUAY_LINEAR_FIR}) {
        for (std::int32_t threads : {1, 2, 3, 4, 0}) {
            // New buffers for each call, so results left by an earlier thread count cannot satisfy
            // the comparison.
            std::vector<double> y(static_cast<std::size_t>(N * C1 * C2)), zf(static_cast<std::size_t>(n * C1 * C2));
            const std::int64_t yst[3] = {C1 * C2 * 8, C2 * 8, 8};
            const std::int64_t zfs[3] = {C1 * C2 * 8, C2 * 8, 8};
            pilquayView yv{y.data(), 0, 3, xd, yst}, zfv{zf.data(), 0, 3, zd, zfs};
            pilquayOutcome outcome{};
            const std::int64_t length = kind == PILQUAY_LINEAR_FIR ? 5 : 5;
            ASSERT_EQ(pilquayLinearFilter(kind, PILQUAY_LINEAR_FLOAT64, b.data(), length, a.data(),
                                          kind == PILQUAY_LINEAR_FIR ? 1 : 3, &x, &ziv, &yv, &zfv,
                                          threads, &outcome),
                      PILQUAY_DONE)
                << outcome.message;
            for (std::int64_t c1 = 0; c1 < C1; ++c1)
                for (std::int64_t c2 = 0; c2 < C2; ++c2) {
                    std::vector<double> want = channel(c1, c2), states(static_cast<std::size_t>(n));
                    // c1 does not enter the index: this is the reference's side of the broadcast.
                    for (std::int64_t r = 0; r < n; ++r) states[r] = zi[r * C2 + c2];
                    if (kind == PILQUAY_LINEAR_DIRECT) {
                        linear_reference::direct(b, a, want, states);
                    } else {
                        // The FIR reference takes pairs, so the real values travel with zero
                        // imaginary parts and the real parts are copied back afterwards. Unlike in
                        // the loop tests, the final states are used here.
                        std::vector<Number<double>> taps, xv, zv;
                        for (double v : b) taps.push_back({v, 0});
                        for (double v : want) xv.push_back({v, 0});
                        for (double v : states) zv.push_back({v, 0});
                        linear_reference::fir(taps, xv, zv, true);
                        for (std::int64_t t = 0; t < N; ++t) want[t] = xv[t].re;
                        for (std::int64_t r = 0; r < n; ++r) states[r] = zv[r].re;
                    }
                    for (std::int64_t t = 0; t < N; ++t)
                        ASSERT_TRUE(sameBits(y[(t * C1 + c1) * C2 + c2], want[t]))
                            << "kind " << kind << " threads " << threads << " channel " << c1 << "," << c2 << " sample " << t;
                    for (std::int64_t r = 0; r < n; ++r)
                        ASSERT_TRUE(sameBits(zf[(r * C1 + c1) * C2 + c2], states[r]));
                }
        }
    }
}

// Channel counts around the lane widths at every thread count, each
// channel's samples contiguous (SciPy's layout): blocks of whole or
// narrower registers, the spare lanes, one and two groups.
TEST(LinearFilterEntry, ChannelCountsAndThreadsGiveTheReferenceBits) {
    const std::int64_t N = 6000;
    const std::vector<double> b = {0.2, 0.3, 0.1}, a = {1.0, -0.5, 0.25};
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    for (std::int64_t C : {1, 3, 9, 17, 45, 70}) {
        std::vector<double> x(static_cast<std::size_t>(N * C));
        for (double& v : x) v = normal(rng);
        // Time steps by one double and channels by N doubles, the reverse of a C-order (N, C)
        // array; X and Y share this layout.
        const std::int64_t d[2] = {N, C}, st[2] = {8, N * 8};
        for (std::int32_t threads : {1, 2, 3, 4, 5, 0}) {
            std::vector<double> y(x.size());
            pilquayView xv{x.data(), 0, 2, d, st}, yv{y.data(), 0, 2, d, st};
            pilquayOutcome outcome{};
            // With no ZI the filter starts from rest, which the reference mirrors with two zero
            // states. Leaving out ZF must not change Y.
            ASSERT_EQ(pilquayLinearFilter(PILQUAY_LINEAR_DIRECT, PILQUAY_LINEAR_FLOAT64, b.data(), 3,
                                          a.data(), 3, &xv, nullptr, &yv, nullptr, threads, &outcome),
                      PILQUAY_DONE);
            for (std::int64_t c = 0; c < C; ++c) {
                std::vector<double> want(x.begin() + c * N, x.begin() + (c + 1) * N), z(2, 0.0);
                linear_reference::direct(b, a, want, z);
                // The data is finite and the filter stable, so no NaN arises and plain memcmp over
                // the whole channel is enough.
                ASSERT_EQ(std::memcmp(want.data(), y.data() + c * N, N * sizeof(double)), 0)
                    << C << " channels, " << threads << " threads, channel " << c;
            }
        }
    }
}

// FIR calls of few channels, cut along the signal on the threads: blocks
// of lanes whose pieces each read the samples before them (channels
// interleaved, X in C order), or outputs side by side along each channel
// (each channel's samples contiguous, fewer channels than lanes); the last
// piece gives ZF. Real and complex, few and many taps, every thread count.
TEST(LinearFilterEntry, FirPiecesAlongTheSignalGiveTheReferenceBits) {
    const std::int64_t N = 150000;
    std::mt19937_64 rng(13);
    std::normal_distribution<double> normal;
    for (int P : {1, 2})
        for (std::int64_t C : {3, 9})
            for (std::int64_t K : {3, 40}) {
                std::vector<double> x(static_cast<std::size_t>(N * C * P)), taps(static_cast<std::size_t>(K * P)),
                    zi(static_cast<std::size_t>((K - 1) * C * P));
                for (double& v : x) v = normal(rng);
                for (double& v : taps) v = normal(rng);
                for (double& v : zi) v = normal(rng);
                // Falls on sample N / 2 in both layouts: channel 0 when interleaved, channel 1 of
                // 3 or 4 of 9 when contiguous. An FIR output sees it for just K samples, so a
                // piece reading the wrong history would show it elsewhere.
                x[static_cast<std::size_t>(N / 2 * C * P)] = std::numeric_limits<double>::quiet_NaN();
                std::vector<Number<double>> b(static_cast<std::size_t>(K));
                for (std::int64_t k = 0; k < K; ++k) b[k] = {taps[k * P], P == 2 ? taps[k * P + 1] : 0.0};
                const std::int64_t zd[2] = {K - 1, C}, zs[2] = {C * P * 8, P * 8};
                const std::int32_t type = P == 2 ? PILQUAY_LINEAR_COMPLEX128 : PILQUAY_LINEAR_FLOAT64;
                for (bool interleaved : {true, false}) {
                    const std::int64_t d[2] = {N, C};
                    // Byte strides for time and channel. With C = 3 and P = 2 they are 48 and 16
                    // interleaved, 16 and 2400000 contiguous.
                    const std::int64_t st[2] = {interleaved ? C * P * 8 : P * 8, interleaved ? P * 8 : N * P * 8};
                    // Scalar index of a sample's real part. It has to agree with st, since the
                    // expected values are read through it and the call reads through the strides.
                    auto at = [&](std::int64_t t, std::int64_t c) {
                        return static_cast<std::size_t>(interleaved ? (t * C + c) * P : (c * N + t) * P);
                    };
                    // Each channel's outputs and final states, once for every thread count.
                    std::vector<std::vector<Number<double>>> want(static_cast<std::size_t>(C)), wantZf(want.size());
                    // Computed again for each layout, because the same store read with other
                    // strides yields other channels.
                    for (std::int64_t c = 0; c < C; ++c) {
                        auto& w = want[c];
                        auto& z = wantZf[c];
                        w.resize(static_cast<std::size_t>(N));
                        z.resize(static_cast<std::size_t>(K - 1));
                        for (std::int64_t t = 0; t < N; ++t) w[t] = {x[at(t, c)], P == 2 ? x[at(t, c) + 1] : 0.0};
                        // There are K - 1 state rows; ZI and ZF keep their channels interleaved
                        // whichever way X is laid out.
                        for (std::int64_t r = 0; r + 1 < K; ++r)
                            z[r] = {zi[(r * C + c) * P], P == 2 ? zi[(r * C + c) * P + 1] : 0.0};
                        linear_reference::fir(b, w, z, true);
                    }
                    for (std::int32_t threads : {1, 3, 0}) {
                        std::vector<double> y(x.size()), zf(zi.size());
                        pilquayView xv{x.data(), 0, 2, d, st}, yv{y.data(), 0, 2, d, st};
                        pilquayView ziv{zi.data(), 0, 2, zd, zs}, zfv{zf.data(), 0, 2, zd, zs};
                        pilquayOutcome outcome{};
                        // FIR has no denominator, so a is null here, with a count of 1.
                        ASSERT_EQ(pilquayLinearFilter(PILQUAY_LINEAR_FIR, type, taps.data(), K, nullptr, 1, &xv,
                                                      &ziv, &yv, &zfv, threads, &outcome),
                                  PILQUAY_DONE)
                            << outcome.message;
                        for (std::int64_t c = 0; c < C; ++c) {
                            for (std::int64_t t = 0; t < N; ++t)
                                for (int p = 0; p < P; ++p)
                                    ASSERT_TRUE(sameBits(y[at(t, c) + p], p ? want[c][t].im : want[c][t].re))
                                        << P << " parts, " << C << " channels, " << K << " taps, "
                                        << (interleaved ? "interleaved, " : "contiguous, ") << threads
                                        << " threads, channel " << c << " sample " << t;
                            for (std::int64_t r = 0; r + 1 < K; ++r)
                                for (int p = 0; p < P; ++p)
                                    ASSERT_TRUE(sameBits(zf[(r * C + c) * P + p], p ? wantZf[c][r].im : wantZf[c][r].re));
                        }
                    }
                }
            }
}

TEST(LinearFilterEntry, BadRequestsAreRefusedAndWriteNothing) {
    const double b[2] = {1, 2}, a[2] = {1, 0.5};
    // The 9s serve as a mark: a refused call that had begun to write would change one of them.
    double x[4] = {1, 2, 3, 4}, y[4] = {9, 9, 9, 9};
    // A Y of three samples against an X of four, for the mismatched extents below.
    const std::int64_t d[1] = {4}, s[1] = {8}, other[1] = {3};
    pilquayView xv{x, 0, 1, d, s}, yv{y, 0, 1, d, s}, bad{y, 0, 1, other, s};
    pilquayOutcome outcome{};
    // In turn: an unknown kind, an unknown type, a Y of the wrong length, a direct form with one
    // coefficient on each side, and a kind 1 call with zero counts.
    EXPECT_EQ(pilquayLinearFilter(7, PILQUAY_LINEAR_FLOAT64, b, 2, a, 2, &xv, nullptr, &yv, nullptr, 1, &outcome), PILQUAY_MISFIT);
    EXPECT_EQ(pilquayLinearFilter(0, 9, b, 2, a, 2, &xv, nullptr, &yv, nullptr, 1, &outcome), PILQUAY_MISFIT);
    EXPECT_EQ(pilquayLinearFilter(0, PILQUAY_LINEAR_FLOAT64, b, 2, a, 2, &xv, nullptr, &bad, nullptr, 1, &outcome), PILQUAY_MISFIT);
    EXPECT_EQ(pilquayLinearFilter(0, PILQUAY_LINEAR_FLOAT64, b, 1, a, 1, &xv, nullptr, &yv, nullptr, 1, &outcome), PILQUAY_MISFIT);
    EXPECT_EQ(pilquayLinearFilter(1, PILQUAY_LINEAR_FLOAT64, b, 0, a, 0, &xv, nullptr, &yv, nullptr, 1, &outcome), PILQUAY_MISFIT);
    // An FIR filter over its own X would read samples already written.
    EXPECT_EQ(pilquayLinearFilter(2, PILQUAY_LINEAR_FLOAT64, b, 2, a, 1, &yv, nullptr, &yv, nullptr, 1, &outcome), PILQUAY_MISFIT);
    // Checked after the whole series, and y also served as the input of the last request.
    for (double v : y) EXPECT_EQ(v, 9);
    EXPECT_STRNE(outcome.message, "");
}

}  // namespace

namespace {

// Every allocation of a call failed in turn, on one thread and on four:
// the call reports no memory (or, past its last allocation, finishes) and
// returns; the next call gives the reference's bits.
TEST(LinearFilterEntry, FailedAllocationsEndTheCallCleanly) {
    const std::int64_t N = 4000, C = 70;
    std::mt19937_64 rng(9);
    std::normal_distribution<double> normal;
    std::vector<double> x(static_cast<std::size_t>(N * C));
    for (double& v : x) v = normal(rng);
    const std::int64_t xd[2] = {N, C}, xs[2] = {C * 8, 8};
    const std::int64_t zd[2] = {2, C}, zs[2] = {C * 8, 8};
    const std::vector<double> b = {0.2, 0.3, 0.1}, a = {1.0, -0.5, 0.25};
    // Nonzero initial states, so a call that lost ZI after a failure would give different results.
    std::vector<double> zi(static_cast<std::size_t>(2 * C), 0.5);
    pilquayOutcome outcome{};
    // Builds its views on the stack and allocates nothing itself, so the countdown measures the
    // entry's own allocations.
    auto call = [&](std::int32_t threads, std::vector<double>& y, std::vector<double>& zf) {
        pilquayView xv{x.data(), 0, 2, xd, xs}, yv{y.data(), 0, 2, xd, xs};
        pilquayView ziv{zi.data(), 0, 2, zd, zs}, zfv{zf.data(), 0, 2, zd, zs};
        // Reset for each call, so a message left from the previous failure cannot pass for this
        // one's.
        outcome = pilquayOutcome{};
        return pilquayLinearFilter(PILQUAY_LINEAR_DIRECT, PILQUAY_LINEAR_FLOAT64, b.data(), 3,
                                   a.data(), 3, &xv, &ziv, &yv, &zfv, threads, &outcome);
    };
    // The expected values come from a single-threaded call made with the countdown off, and they
    // also serve the four-thread rounds.
    std::vector<double> want(x.size()), wantZf(zi.size());
    ASSERT_EQ(call(1, want, wantZf), PILQUAY_DONE);
    for (std::int32_t threads : {1, 4}) {
        bool finished = false;
        // n = 1 fails the first allocation, n = 2 the second, and so on until a call finishes
        // without reaching its n-th. The limit of 200 ends the loop if that never happens.
        for (long n = 1; n < 200 && !finished; ++n) {
            // Built before arming, otherwise these two vectors would use up the countdown.
            std::vector<double> y(x.size()), zf(zi.size());
            // The count is stored before the flag; the other way round, an allocation could meet
            // the previous round's count.
            allocationsLeft.store(n);
            armed.store(true);
            const std::int32_t status = call(threads, y, zf);
            // Disarms and asks in one step: if the flag had already been cleared, operator new
            // threw during the call.
            const bool failed = !armed.exchange(false);
            // A call may still finish although an allocation failed, but it may report no memory
            // only if one really did.
            ASSERT_TRUE(status == PILQUAY_DONE || (failed && status == PILQUAY_NO_MEMORY)) << n;
            // Every block of the call's own says how many bytes of what.
            if (status == PILQUAY_NO_MEMORY) {
                EXPECT_TRUE(std::strstr(outcome.message, " bytes for the linear filter's ")) << outcome.message;
            }
            // Success alone is not the end: a call that got by despite a failure still leaves
            // later allocations to try.
            finished = status == PILQUAY_DONE && !failed;
            // Same thread count, countdown off: a lock, worker or buffer left in a bad state by
            // the failed call would show in this one.
            std::vector<double> again(x.size()), againZf(zi.size());
            ASSERT_EQ(call(threads, again, againZf), PILQUAY_DONE);
            ASSERT_EQ(std::memcmp(again.data(), want.data(), want.size() * sizeof(double)), 0);
            ASSERT_EQ(std::memcmp(againZf.data(), wantZf.data(), wantZf.size() * sizeof(double)), 0);
        }
        // Fails if 199 rounds were not enough to get past the call's last allocation.
        EXPECT_TRUE(finished);
    }
}

}  // namespace
