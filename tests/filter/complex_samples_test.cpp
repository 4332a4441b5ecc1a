// The complex register and wide-vector sample loops against the four
// recursions written out plainly, for every state count up to 20 and for
// blocked sizes, on every instruction set this processor runs, and the
// column kernels as the paths call them. The data make any other order, any
// fused multiply-add, any lost or added product by +0 and any lost +0 start
// visible: magnitudes spread over many binades, systems full of signed zeros,
// and infinities and NaN among the values.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "arrays.h"
#include "../../filter/complex_samples.h"
#include "../../filter/complex_state_kernels.h"
#include "../../filter/complex_system_kernels.h"
#include "../../filter/cpu_dispatch.h"

using testing_support::sameBits;

namespace {

enum Kernel { kState, kInput, kSystem, kAllComplex };
const char* const kKernelNames[] = {"state", "input", "system", "all_complex"};
bool systemComplex(Kernel k) { return k == kSystem || k == kAllComplex; }
bool inputComplex(Kernel k) { return k == kInput || k == kAllComplex; }

// Complex values throughout; a real operand of the kernel keeps only .re.
struct System {
    std::vector<ComplexPair> A, B, C, x, z;
    ComplexPair D;
};

const double kZero = 0.0;

// One operation per line, in the order of the recursion. Real
// coefficients are taken as (c, +0) with their zero multiplied; a real
// sample scales a complex coefficient directly.
ComplexPair rowTerm(Kernel kernel, ComplexPair a, ComplexPair v) {
    if (!systemComplex(kernel)) {
        const double re = v.re * a.re - v.im * kZero;
        const double im = v.im * a.re + v.re * kZero;
        return {re, im};
    }
    const double re = v.re * a.re - v.im * a.im;
    const double im = v.im * a.re + v.re * a.im;
    return {re, im};
}

ComplexPair outputTerm(Kernel kernel, ComplexPair c, ComplexPair v) {
    if (!systemComplex(kernel)) {
        const double re = v.re * c.re - v.im * kZero;
        const double im = v.im * c.re + v.re * kZero;
        return {re, im};
    }
    const double re = c.re * v.re - c.im * v.im;
    const double im = c.re * v.im + c.im * v.re;
    return {re, im};
}

// D*x, and B[i]*x before its + 0.
ComplexPair sampleTerm(Kernel kernel, ComplexPair c, ComplexPair x) {
    switch (kernel) {
        case kState: return {c.re * x.re, kZero};
        case kInput: return rowTerm(kernel, c, x);
        case kSystem: return {c.re * x.re, c.im * x.re};
        case kAllComplex: return rowTerm(kernel, c, x);
    }
    return {};
}

void reference(Kernel kernel, std::vector<ComplexPair>& y, std::vector<ComplexPair>& z,
               const System& s) {
    const std::size_t n = z.size();
    std::vector<ComplexPair> p(n), q(n);
    for (std::size_t k = 0; k < s.x.size(); ++k) {
        const ComplexPair d = sampleTerm(kernel, s.D, s.x[k]);
        if (n == 0) {
            y[k] = d;
            continue;
        }
        ComplexPair sum{kZero, kZero};
        for (std::size_t j = 0; j < n; ++j) {
            const ComplexPair t = outputTerm(kernel, s.C[j], z[j]);
            sum.re = sum.re + t.re;
            sum.im = sum.im + t.im;
        }
        y[k].re = sum.re + d.re;
        y[k].im = kernel == kState ? sum.im : sum.im + d.im;
        for (std::size_t i = 0; i < n; ++i) {
            ComplexPair acc{kZero, kZero};
            for (std::size_t j = 0; j < n; ++j) {
                const ComplexPair t = rowTerm(kernel, s.A[i + j * n], z[j]);
                acc.re = t.re + acc.re;
                acc.im = t.im + acc.im;
            }
            p[i] = acc;
            const ComplexPair b = sampleTerm(kernel, s.B[i], s.x[k]);
            q[i].re = b.re + kZero;
            q[i].im = kernel == kState ? kZero : b.im + kZero;
        }
        for (std::size_t i = 0; i < n; ++i) {
            z[i].re = p[i].re + q[i].re;
            z[i].im = p[i].im + q[i].im;
        }
    }
}

enum class Profile { spread, signedZeros, specials };

// spread: +-m * 2^e, e from -40 to 40 (A from -12 to -2 over n, so that
// states stay finite over the samples). signedZeros: +-0, +-1 and +-2, so
// that whole sums are made of zeros. specials: spread with some infinities,
// NaN and signed zeros among all values (in A about as many as in a vector).
System makeSystem(Kernel kernel, int n, int samples, Profile profile, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> coin(0, 99);
    // rarity thins the specials, so that a large A does not turn every
    // state into NaN at the first sample.
    auto value = [&](int lowExp, int highExp, int rarity = 1) {
        std::uniform_int_distribution<int> e(lowExp, highExp);
        const double sign = coin(rng) < 50 ? -1.0 : 1.0;
        if (profile == Profile::signedZeros) {
            const int c = coin(rng);
            return sign * (c < 60 ? 0.0 : c < 80 ? 1.0 : 2.0);
        }
        if (profile == Profile::specials) {
            const int c = std::uniform_int_distribution<int>(0, 100 * rarity - 1)(rng);
            if (c < 2) return sign * std::numeric_limits<double>::infinity();
            if (c < 3) return std::numeric_limits<double>::quiet_NaN();
            if (c < 8) return sign * 0.0;
        }
        return sign * std::ldexp(mantissa(rng), e(rng));
    };
    auto complexValue = [&](bool complex, int lowExp, int highExp, double scale,
                            int rarity = 1) {
        const double re = value(lowExp, highExp, rarity) * scale;
        return ComplexPair{re, complex ? value(lowExp, highExp, rarity) * scale : 0.0};
    };
    const bool sys = systemComplex(kernel);
    System s;
    s.A.resize(static_cast<std::size_t>(n) * n);
    for (auto& v : s.A) v = complexValue(sys, -12, -2, 1.0 / (n > 0 ? n : 1), n > 0 ? n * n : 1);
    s.B.resize(n);
    s.C.resize(n);
    for (auto& v : s.B) v = complexValue(sys, -40, 40, 1.0);
    for (auto& v : s.C) v = complexValue(sys, -40, 40, 1.0);
    s.z.resize(n);
    for (auto& v : s.z) v = complexValue(true, -40, 40, 1.0);
    s.x.resize(samples);
    for (auto& v : s.x) v = complexValue(inputComplex(kernel), -40, 40, 1.0);
    s.D = complexValue(sys, -40, 40, 1.0);
    return s;
}

std::vector<double> flat(const std::vector<ComplexPair>& v) {
    std::vector<double> out;
    for (const ComplexPair& p : v) {
        out.push_back(p.re);
        out.push_back(p.im);
    }
    return out;
}

std::vector<double> realParts(const std::vector<ComplexPair>& v) {
    std::vector<double> out;
    for (const ComplexPair& p : v) out.push_back(p.re);
    return out;
}

// The sample loop of one instruction set; az starts as garbage.
void runSamples(VectorIsa isa, Kernel kernel, const System& s, std::vector<ComplexPair>& y,
                std::vector<ComplexPair>& z) {
    const auto n = static_cast<std::int32_t>(z.size());
    const auto samples = static_cast<std::int32_t>(s.x.size());
    std::vector<ComplexPair> az(z.size(), ComplexPair{6789.0, -6789.0});
    const std::vector<double> Ar = realParts(s.A), Br = realParts(s.B), Cr = realParts(s.C),
                              xr = realParts(s.x);
    switch (kernel) {
        case kState:
            return filterComplexStateSamples(isa, y.data(), z.data(), Ar.data(), Br.data(),
                                             Cr.data(), s.D.re, xr.data(), samples, n, az.data());
        case kInput:
            return filterComplexInputSamples(isa, y.data(), z.data(), Ar.data(), Br.data(),
                                             Cr.data(), s.D.re, s.x.data(), samples, n, az.data());
        case kSystem:
            return filterComplexSystemSamples(isa, y.data(), z.data(), s.A.data(), s.B.data(),
                                              s.C.data(), s.D, xr.data(), samples, n, az.data());
        case kAllComplex:
            return filterAllComplexSamples(isa, y.data(), z.data(), s.A.data(), s.B.data(),
                                           s.C.data(), s.D, s.x.data(), samples, n, az.data());
    }
}

// The column kernel as a path calls it, with the processor's own choice.
void runColumn(Kernel kernel, const System& s, std::vector<ComplexPair>& y,
               std::vector<ComplexPair>& z) {
    const auto n = static_cast<std::int32_t>(z.size());
    const auto samples = static_cast<std::int32_t>(s.x.size());
    const std::int32_t one = n > 0 ? 1 : 0;
    const std::vector<double> Ar = realParts(s.A), Br = realParts(s.B), Cr = realParts(s.C),
                              xr = realParts(s.x);
    const double Dr = s.D.re;
    const minihost::Outcome outcome = minihost::runRequest(1, [&](kaArray**) {
        switch (kernel) {
            case kState:
                return filterComplexStateColumn(y.data(), z.data(), Ar.data(), Br.data(),
                                                Cr.data(), &Dr, xr.data(), n, n, n, one, one, n,
                                                1, 1, samples, n);
            case kInput:
                return filterComplexInputColumn(y.data(), z.data(), Ar.data(), Br.data(),
                                                Cr.data(), &Dr, s.x.data(), n, n, n, one, one, n,
                                                1, 1, samples, n);
            case kSystem:
                return filterComplexSystemColumn(y.data(), z.data(), s.A.data(), s.B.data(),
                                                 s.C.data(), &s.D, xr.data(), n, n, n, one, one,
                                                 n, 1, 1, samples, n);
            case kAllComplex:
                return filterAllComplexColumn(y.data(), z.data(), s.A.data(), s.B.data(),
                                              s.C.data(), &s.D, s.x.data(), n, n, n, one, one, n,
                                              1, 1, samples, n);
        }
    });
    ASSERT_FALSE(outcome.failed) << outcome.message;
}

const char* name(VectorIsa isa) {
    return isa == VectorIsa::avx512 ? "avx512" : isa == VectorIsa::avx2 ? "avx2" : "portable";
}

const Kernel kKernels[] = {kState, kInput, kSystem, kAllComplex};
const Profile kProfiles[] = {Profile::spread, Profile::signedZeros, Profile::specials};
const ComplexPair kUntouched{12345.0, -54321.0};

void expectSampleLoopMatches(VectorIsa isa, Kernel kernel, int n, int samples, Profile profile,
                             std::mt19937_64& rng) {
    const System s = makeSystem(kernel, n, samples, profile, rng);
    std::vector<ComplexPair> ye(samples), ze = s.z;
    reference(kernel, ye, ze, s);
    std::vector<ComplexPair> y(samples, kUntouched), z = s.z;
    runSamples(isa, kernel, s, y, z);
    const std::string where = std::string(name(isa)) + " " + kKernelNames[kernel] +
                              " n=" + std::to_string(n) + " samples=" + std::to_string(samples) +
                              " profile=" + std::to_string(static_cast<int>(profile));
    EXPECT_TRUE(sameBits(flat(y), flat(ye))) << where;
    EXPECT_TRUE(sameBits(flat(z), flat(ze))) << where;
}

TEST(ComplexSamples, EveryInstructionSetMatchesTheRecursion) {
    std::mt19937_64 rng(2025);
    int instructionSets = 0;
    for (VectorIsa isa : {VectorIsa::portable, VectorIsa::avx2, VectorIsa::avx512}) {
        if (!vectorIsaAvailable(isa)) continue;
        ++instructionSets;
        for (Kernel kernel : kKernels)
            for (int n = 1; n <= 20; ++n)
                for (int samples : {1, 2, 3, 5, 17, 64})
                    for (Profile profile : kProfiles)
                        expectSampleLoopMatches(isa, kernel, n, samples, profile, rng);
    }
    EXPECT_GE(instructionSets, 1);
}

// Larger systems: the wide loop up to the register limit of each set, then
// the blocked loop, whose last block overlaps the one before it unless the
// block size divides n.
TEST(ComplexSamples, WideAndBlockedRowsMatchTheRecursion) {
    std::mt19937_64 rng(77);
    for (VectorIsa isa : {VectorIsa::portable, VectorIsa::avx2, VectorIsa::avx512}) {
        if (!vectorIsaAvailable(isa)) continue;
        for (Kernel kernel : kKernels)
            for (int n : {24, 33, 64, 65, 71, 130})
                for (Profile profile : kProfiles)
                    expectSampleLoopMatches(isa, kernel, n, 7, profile, rng);
    }
}

TEST(ComplexSamples, ColumnKernelsMatchTheRecursion) {
    std::mt19937_64 rng(6);
    for (Kernel kernel : kKernels) {
        for (int n = 0; n <= 20; ++n) {
            for (int samples : {0, 1, 4, 31}) {
                for (Profile profile : kProfiles) {
                    const System s = makeSystem(kernel, n, samples, profile, rng);
                    std::vector<ComplexPair> ye(samples), ze = s.z;
                    reference(kernel, ye, ze, s);
                    std::vector<ComplexPair> y(samples, kUntouched), z = s.z;
                    runColumn(kernel, s, y, z);
                    const std::string where = std::string(kKernelNames[kernel]) +
                                              " n=" + std::to_string(n) +
                                              " samples=" + std::to_string(samples);
                    EXPECT_TRUE(sameBits(flat(y), flat(ye))) << where;
                    EXPECT_TRUE(sameBits(flat(z), flat(ze))) << where;
                }
            }
        }
    }
}

}  // namespace
