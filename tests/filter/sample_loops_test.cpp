// Every target's fast loops and every column kernel against the reference
// recursion, per target and form. The data make any other order, any fused
// multiply-add, any lost or added product by +0 and any lost +0 start
// visible: magnitudes spread over many binades, systems full of signed
// zeros, and infinities and NaN among the values. A target this processor
// cannot run is reported as skipped.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "arrays.h"
#include "real_systems.h"
#include "column_kernels.h"
#include "filter/reference.h"
#include "filter/sample_loops.h"
#include "reference_kernels.h"

using testing_support::flat;
using testing_support::sameBits;

namespace {

enum FormId { kReal, kState, kInput, kSystem, kAllComplex };
const char* const kFormNames[] = {"real", "complex_state", "complex_input", "complex_system",
                                  "all_complex"};

// Calls body with a value of form id's type.
template <class Body>
void withForm(FormId id, Body body) {
    switch (id) {
        case kReal: return body(RealForm{});
        case kState: return body(ComplexStateForm{});
        case kInput: return body(ComplexInputForm{});
        case kSystem: return body(ComplexSystemForm{});
        case kAllComplex: return body(AllComplexForm{});
    }
}

template <class T>
T take(ComplexPair v);
template <>
double take<double>(ComplexPair v) { return v.re; }
template <>
ComplexPair take<ComplexPair>(ComplexPair v) { return v; }

using testing_support::flat;
std::vector<double> flat(const std::vector<double>& v) { return v; }
using testing_support::Profile;
const Profile kProfiles[] = {Profile::spread, Profile::signedZeros, Profile::specials};

// One column's operands in F's types. spread: +-m * 2^e, e from -40 to 40
// (A from -12 to -2 over n, so that states stay finite over the samples).
// signedZeros: +-0, +-1 and +-2, so that whole sums are made of zeros.
// specials: spread with some infinities, NaN and signed zeros among all
// values (thinned in A, so that a large A does not turn every state into
// NaN at the first sample).
template <class F>
struct Column {
    std::vector<typename F::Coef> A, B, C;
    typename F::Coef D;
    std::vector<typename F::Sample> x;
    std::vector<typename F::State> z;
};

template <class F>
Column<F> makeColumn(int n, int samples, Profile profile, std::mt19937_64& rng) {
    auto value = [&](int lowExp, int highExp, int rarity) {
        return testing_support::profiledValue(profile, lowExp, highExp, rng, rarity);
    };
    auto pair = [&](int lowExp, int highExp, double scale, int rarity = 1) {
        const double re = value(lowExp, highExp, rarity) * scale;
        return ComplexPair{re, value(lowExp, highExp, rarity) * scale};
    };
    Column<F> c;
    for (int i = 0; i < n * n; ++i)
        c.A.push_back(take<typename F::Coef>(pair(-12, -2, 1.0 / n, n * n)));
    for (int i = 0; i < n; ++i) {
        c.B.push_back(take<typename F::Coef>(pair(-40, 40, 1.0)));
        c.C.push_back(take<typename F::Coef>(pair(-40, 40, 1.0)));
        c.z.push_back(take<typename F::State>(pair(-40, 40, 1.0)));
    }
    for (int k = 0; k < samples; ++k) c.x.push_back(take<typename F::Sample>(pair(-40, 40, 1.0)));
    c.D = take<typename F::Coef>(pair(-40, 40, 1.0));
    return c;
}

// A general-path loop over one column; the temporaries start as garbage.
template <class F>
void runLoop(SampleLoop<F> loop, const Column<F>& c, std::vector<typename F::State>& y,
             std::vector<typename F::State>& z) {
    const auto n = static_cast<std::int32_t>(c.z.size());
    const auto samples = static_cast<std::int32_t>(c.x.size());
    const typename F::State garbage = take<typename F::State>(ComplexPair{6789.0, -6789.0});
    std::vector<typename F::State> az(n, garbage), bx(n, garbage);
    loop(y.data(), z.data(), c.A.data(), c.B.data(), c.C.data(), c.D, c.x.data(), samples, n,
         az.data(), bx.data());
}

const ComplexPair kUntouched{12345.0, -54321.0};

class TargetLoops : public ::testing::TestWithParam<std::tuple<std::int32_t, FormId>> {};

TEST_P(TargetLoops, MatchTheReference) {
    const std::int32_t target = std::get<0>(GetParam());
    if (!targetBuilt(target)) GTEST_SKIP() << "this build has no " << targetName(target);
    if (!targetAvailable(target)) GTEST_SKIP() << "this processor lacks " << targetName(target);
    withForm(std::get<1>(GetParam()), [&](auto form) {
        typedef decltype(form) F;
        std::mt19937_64 rng(2025 + target);
        // Every register loop, the wide loops up to each target's register
        // limit, then the blocked loops, whose last block overlaps the one
        // before it unless the block size divides n.
        for (int n = 1; n <= 140; n += n < 20 ? 1 : n < 40 ? 3 : 11) {
            const SampleLoop<F> loop = loopOfShape(formLoops(targetLoops(target), form), n);
            ASSERT_NE(loop, nullptr) << "n=" << n;
            for (int samples : n <= 20 ? std::vector<int>{1, 2, 3, 5, 17, 64} : std::vector<int>{7}) {
                for (Profile profile : kProfiles) {
                    const Column<F> c = makeColumn<F>(n, samples, profile, rng);
                    std::vector<typename F::State> ye(samples), ze = c.z;
                    runLoop<F>(&referenceSamples<F>, c, ye, ze);
                    std::vector<typename F::State> y(samples,
                                                     take<typename F::State>(kUntouched)),
                        z = c.z;
                    runLoop<F>(loop, c, y, z);
                    const std::string where = "n=" + std::to_string(n) + " samples=" +
                                              std::to_string(samples) + " profile=" +
                                              std::to_string(static_cast<int>(profile));
                    EXPECT_TRUE(sameBits(flat(y), flat(ye))) << where;
                    EXPECT_TRUE(sameBits(flat(z), flat(ze))) << where;
                }
            }
        }
    });
}

std::vector<std::int32_t> allTargets() {
    std::vector<std::int32_t> t;
    for (std::int32_t i = 0; i < targetCount(); ++i) t.push_back(i);
    return t;
}

std::string targetAndForm(const ::testing::TestParamInfo<std::tuple<std::int32_t, FormId>>& i) {
    return std::string(targetName(std::get<0>(i.param))) + "_" + kFormNames[std::get<1>(i.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, TargetLoops,
                         ::testing::Combine(::testing::ValuesIn(allTargets()),
                                            ::testing::Values(kReal, kState, kInput, kSystem,
                                                              kAllComplex)),
                         targetAndForm);

// The policy only ever picks a loop of a target this processor runs, and
// one of the right shape.
TEST(Policy, PicksALoopOfARunnableTarget) {
    for (FormId id : {kReal, kState, kInput, kSystem, kAllComplex}) {
        withForm(id, [&](auto form) {
            typedef decltype(form) F;
            // The policy runs before the checks, on any count.
            EXPECT_EQ(chooseSampleLoop<F>(0), nullptr);
            EXPECT_EQ(chooseSampleLoop<F>(INT32_MIN), nullptr);
            EXPECT_NE(chooseSampleLoop<F>(INT32_MAX), nullptr);
            for (std::int32_t n = 1; n <= 140; ++n) {
                const SampleLoop<F> chosen = chooseSampleLoop<F>(n);
                bool found = false;
                for (std::int32_t t = 0; t < targetCount(); ++t) {
                    if (targetAvailable(t) &&
                        loopOfShape(formLoops(targetLoops(t), form), n) == chosen) {
                        found = true;
                    }
                }
                EXPECT_TRUE(found) << kFormNames[id] << " n=" << n;
            }
        });
    }
}

// The column kernels as the paths call them against the reference kernels:
// checks, the zero-state path and no samples included.
template <class F, class Kernel>
void expectKernelMatches(Kernel fast, Kernel reference, int n, int samples, Profile profile,
                         std::mt19937_64& rng) {
    const Column<F> c = makeColumn<F>(n, samples, profile, rng);
    const std::int32_t one = n > 0 ? 1 : 0;
    auto call = [&](Kernel kernel, std::vector<typename F::State>& y,
                    std::vector<typename F::State>& z) {
        const minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
            kernel(y.data(), z.data(), c.A.data(), c.B.data(), c.C.data(), &c.D, c.x.data(), n, n,
                   n, one, one, n, 1, 1, samples, n);
        });
        ASSERT_FALSE(outcome.failed) << outcome.message;
    };
    const typename F::State untouched = take<typename F::State>(kUntouched);
    std::vector<typename F::State> ye(samples, untouched), ze = c.z;
    std::vector<typename F::State> y(samples, untouched), z = c.z;
    call(reference, ye, ze);
    call(fast, y, z);
    const std::string where = "n=" + std::to_string(n) + " samples=" + std::to_string(samples);
    EXPECT_TRUE(sameBits(flat(y), flat(ye))) << where;
    EXPECT_TRUE(sameBits(flat(z), flat(ze))) << where;
}

template <class F, class Kernel>
void expectKernelMatchesEverywhere(Kernel fast, Kernel reference) {
    std::mt19937_64 rng(6);
    for (int n = 0; n <= 20; ++n)
        for (int samples : {0, 1, 4, 31})
            for (Profile profile : kProfiles)
                expectKernelMatches<F>(fast, reference, n, samples, profile, rng);
}

TEST(ColumnKernels, MatchTheReferenceKernels) {
    expectKernelMatchesEverywhere<RealForm>(&filterRealColumn, &referenceRealColumn);
    expectKernelMatchesEverywhere<ComplexStateForm>(&filterComplexStateColumn,
                                                    &referenceComplexStateColumn);
    expectKernelMatchesEverywhere<ComplexInputForm>(&filterComplexInputColumn,
                                                    &referenceComplexInputColumn);
    expectKernelMatchesEverywhere<ComplexSystemForm>(&filterComplexSystemColumn,
                                                     &referenceComplexSystemColumn);
    expectKernelMatchesEverywhere<AllComplexForm>(&filterAllComplexColumn,
                                                  &referenceAllComplexColumn);
}

}  // namespace
