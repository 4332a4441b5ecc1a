// Complex channels filtered side by side must each get the bits of a call
// with that channel alone, on all four complex forms: every target's
// column-group loop, and the complex paths' column loop, against the
// single-column kernel and the reference recursion column by column, and
// the whole module against the reference module, on data that shows any
// regrouping, fused multiply-add, lost +0 or lost product by +0 (and, with
// lanes crossed, any column taking another's value).

#include <random>
#include <string>
#include <type_traits>

#include "arrays.h"
#include "column_kernels.h"
#include "filter/complex_column_groups.h"
#include "filter/sample_loops.h"
#include "real_systems.h"
#include "reference_kernels.h"

#include "eight_lane_complex_groups.h"

using testing_support::Profile;
using testing_support::profiledValue;
using testing_support::sameBits;

namespace {

const Profile kProfiles[] = {Profile::spread, Profile::signedZeros, Profile::specials};
const ComplexPair kUnwritten{12345.0, -54321.0};

// A system of n states and the data of some channels, all complex; the
// forms with a real system or a real input take the real parts.
struct ComplexCase {
    std::vector<ComplexPair> A, B, C, x, z;  // x: samples per channel, z: n per channel
    ComplexPair D;
};

// Values as makeSystem draws them (real_systems.h), both parts profiled. In
// specials, A's infinities and NaN get rarer with more states, so that not
// every state is NaN after the first sample.
ComplexCase makeCase(int n, int samples, int channels, Profile profile, std::mt19937_64& rng) {
    auto draw = [&](std::vector<ComplexPair>& v, std::size_t count, int lowExp, int highExp,
                    int rarity, double scale) {
        v.resize(count);
        for (auto& p : v) {
            p.re = profiledValue(profile, lowExp, highExp, rng, rarity) * scale;
            p.im = profiledValue(profile, lowExp, highExp, rng, rarity) * scale;
        }
    };
    ComplexCase c;
    draw(c.A, static_cast<std::size_t>(n) * n, -12, -2, 1 + n / 4, 1.0 / (n > 0 ? n : 1));
    draw(c.B, n, -40, 40, 1, 1.0);
    draw(c.C, n, -40, 40, 1, 1.0);
    draw(c.z, static_cast<std::size_t>(n) * channels, -40, 40, 1, 1.0);
    draw(c.x, static_cast<std::size_t>(samples) * channels, -40, 40, 1, 1.0);
    std::vector<ComplexPair> d;
    draw(d, 1, -40, 40, 1, 1.0);
    c.D = d[0];
    return c;
}

// A form's view of a case: its coefficients and samples real or complex.
template <class T>
std::vector<T> as(const std::vector<ComplexPair>& v) {
    if constexpr (std::is_same<T, ComplexPair>::value) {
        return v;
    } else {
        std::vector<double> out;
        for (const ComplexPair& p : v) out.push_back(p.re);
        return out;
    }
}
template <class F>
struct FormCase {
    std::vector<typename F::Coef> A, B, C, D;
    std::vector<typename F::Sample> x;
    explicit FormCase(const ComplexCase& c)
        : A(as<typename F::Coef>(c.A)),
          B(as<typename F::Coef>(c.B)),
          C(as<typename F::Coef>(c.C)),
          D(as<typename F::Coef>({c.D})),
          x(as<typename F::Sample>(c.x)) {}
};

// Each form's column kernel and its reference kernel.
template <class F>
struct Kernels;
#define PILQUAY_FORM_KERNELS(Form, fast, slow, label)                       \
    template <>                                                             \
    struct Kernels<Form> {                                                  \
        static constexpr auto kFast = &fast, kReference = &slow;            \
        static constexpr const char* kName = label;                         \
    };
PILQUAY_FORM_KERNELS(ComplexStateForm, filterComplexStateColumn, referenceComplexStateColumn,
                     "complex state")
PILQUAY_FORM_KERNELS(ComplexInputForm, filterComplexInputColumn, referenceComplexInputColumn,
                     "complex input")
PILQUAY_FORM_KERNELS(ComplexSystemForm, filterComplexSystemColumn, referenceComplexSystemColumn,
                     "complex system")
PILQUAY_FORM_KERNELS(AllComplexForm, filterAllComplexColumn, referenceAllComplexColumn,
                     "all complex")
#undef PILQUAY_FORM_KERNELS

struct Channels {
    std::vector<ComplexPair> y, z;
};

ColumnCounts passing(int n, int samples) {
    return ColumnCounts{n, n, n, n > 0 ? 1 : 0, n > 0 ? 1 : 0, n, 1, 1, samples, n};
}

// Every channel alone through a column kernel.
template <class F, class Kernel>
Channels columnByColumn(Kernel kernel, const ComplexCase& c, const FormCase<F>& f, int n,
                        int samples, int channels) {
    Channels out{std::vector<ComplexPair>(c.x.size(), kUnwritten), c.z};
    minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
        for (std::int64_t k = 0; k < channels; ++k) {
            kernel(out.y.data() + k * samples, out.z.data() + k * n, f.A.data(), f.B.data(),
                   f.C.data(), f.D.data(), f.x.data() + k * samples, n, n, n, n > 0 ? 1 : 0,
                   n > 0 ? 1 : 0, n, 1, 1, samples, n);
        }
    });
    EXPECT_FALSE(outcome.failed) << outcome.message;
    return out;
}

// Both kernels, which must agree: the expected bits.
template <class F>
Channels expectedChannels(const ComplexCase& c, const FormCase<F>& f, int n, int samples,
                          int channels) {
    const Channels fast = columnByColumn<F>(Kernels<F>::kFast, c, f, n, samples, channels);
    const Channels reference =
        columnByColumn<F>(Kernels<F>::kReference, c, f, n, samples, channels);
    EXPECT_TRUE(sameBits(testing_support::flat(fast.y), testing_support::flat(reference.y)));
    EXPECT_TRUE(sameBits(testing_support::flat(fast.z), testing_support::flat(reference.z)));
    return reference;
}

::testing::AssertionResult sameChannels(const Channels& got, const Channels& expected) {
    auto r = sameBits(testing_support::flat(got.y), testing_support::flat(expected.y));
    if (!r) return r << " (outputs)";
    r = sameBits(testing_support::flat(got.z), testing_support::flat(expected.z));
    if (!r) return r << " (states)";
    return ::testing::AssertionSuccess();
}

// One group loop against the channels alone: it filters the whole groups,
// leaves the rest untouched, and every column it filtered has its bits.
template <class F, class Loop>
void expectGroupLoopMatches(Loop loop, int W, const ComplexCase& c, int n, int samples,
                            int channels, const std::string& where) {
    const FormCase<F> f(c);
    const Channels expected = expectedChannels<F>(c, f, n, samples, channels);
    Channels got{std::vector<ComplexPair>(c.x.size(), kUnwritten), c.z};
    const std::int64_t done = loop(got.y.data(), got.z.data(), f.A.data(), f.B.data(), f.C.data(),
                                   f.D[0], f.x.data(), samples, n, channels);
    ASSERT_EQ(done, channels / W * W) << where;
    Channels untouched{std::vector<ComplexPair>(got.y.size(), kUnwritten), c.z};
    for (std::int64_t i = 0; i < done * samples; ++i) untouched.y[i] = expected.y[i];
    for (std::int64_t i = 0; i < done * n; ++i) untouched.z[i] = expected.z[i];
    EXPECT_TRUE(sameChannels(got, untouched)) << where;
}

template <class F>
void groupLoopOnTarget(std::int32_t target) {
    const FormGroupLoops<F> groups = groupLoops(targetLoops(target).complexGroups, F{});
    const int W = groups.lanes;
    std::mt19937_64 rng(1207);
    // Channel counts around one group, around the two groups worked at once
    // and with a tail after them; sample counts that end inside a tile or
    // fill none; states in registers and through the buffered loop, with row
    // blocks that overlap.
    const int channelCounts[] = {1, W - 1, W, W + 1, 2 * W, 2 * W + 1, 3 * W + 2};
    const int sampleCounts[] = {1, 2, 3, W - 1, W, W + 1, 2 * W + 3};
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 33, 64}) {
        for (int channels : channelCounts) {
            for (int samples : sampleCounts) {
                if (channels < 1 || samples < 1) continue;
                if (n > 12 && samples > W + 1) continue;
                for (Profile profile : kProfiles) {
                    const ComplexCase c = makeCase(n, samples, channels, profile, rng);
                    const std::string where =
                        std::string(Kernels<F>::kName) + " on " + targetName(target) +
                        " n=" + std::to_string(n) + " channels=" + std::to_string(channels) +
                        " samples=" + std::to_string(samples) +
                        " profile=" + std::to_string(static_cast<int>(profile));
                    expectGroupLoopMatches<F>(groups.loop, W, c, n, samples, channels, where);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

class ComplexColumnGroupsOnTarget : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(ComplexColumnGroupsOnTarget, MatchColumnByColumn) {
    const std::int32_t target = GetParam();
    if (!targetAvailable(target)) GTEST_SKIP() << "this processor lacks " << targetName(target);
    groupLoopOnTarget<ComplexStateForm>(target);
    groupLoopOnTarget<ComplexInputForm>(target);
    groupLoopOnTarget<ComplexSystemForm>(target);
    groupLoopOnTarget<AllComplexForm>(target);
}

std::vector<std::int32_t> allTargets() {
    std::vector<std::int32_t> t;
    for (std::int32_t i = 0; i < targetCount(); ++i) t.push_back(i);
    return t;
}
INSTANTIATE_TEST_SUITE_P(EveryTarget, ComplexColumnGroupsOnTarget,
                         ::testing::ValuesIn(allTargets()),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return std::string(targetName(info.param));
                         });

// The eight-lane loop built in the baseline instruction set, where any
// processor runs it (eight_lane_complex_groups.h).
template <class F>
void eightLanesOnAnyProcessor() {
    std::mt19937_64 rng(88);
    for (int n : {1, 2, 3, 9, 17}) {
        for (int channels : {7, 8, 16, 27}) {
            for (int samples : {1, 7, 8, 19}) {
                const ComplexCase c = makeCase(n, samples, channels, Profile::specials, rng);
                const std::string where = std::string(Kernels<F>::kName) + " n=" +
                                          std::to_string(n) + " channels=" +
                                          std::to_string(channels) + " samples=" +
                                          std::to_string(samples);
                const FormGroupLoop<F> loop = eightLaneComplexGroups<F>(n);
                expectGroupLoopMatches<F>(loop, 8, c, n, samples, channels, where);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(ComplexColumnGroups, EightLanesMatchColumnByColumnOnAnyProcessor) {
    eightLanesOnAnyProcessor<ComplexStateForm>();
    eightLanesOnAnyProcessor<ComplexInputForm>();
    eightLanesOnAnyProcessor<ComplexSystemForm>();
    eightLanesOnAnyProcessor<AllComplexForm>();
}

// The complex paths' column loop, on this processor's widest target: with
// and without states, no samples, more states than the groups take, and a
// million channels of one sample.
template <class F>
void allColumnsMatch() {
    std::mt19937_64 rng(41);
    struct Case {
        int n, samples, channels;
    } cases[] = {
        {0, 3, 1},  {0, 3, 7},  {0, 5, 9},   {0, 0, 9},  {1, 0, 9},       {2, 4, 1},
        {2, 4, 3},  {2, 4, 5},  {3, 9, 13},  {5, 6, 17}, {16, 5, 9},      {20, 3, 9},
        {64, 3, 9}, {65, 3, 9}, {4, 1, 1000003},         {0, 1, 1000003},
        // Around the runs of a few thousand pairs: many groups to a run,
        // one group to a run, and without states a run ending mid-column.
        {1, 256, 17}, {2, 257, 17}, {3, 100, 41}, {0, 2049, 1}, {0, 700, 5},
    };
    for (const Case& k : cases) {
        for (Profile profile : kProfiles) {
            if (k.channels > 1000 && profile != Profile::spread) continue;
            const ComplexCase c = makeCase(k.n, k.samples, k.channels, profile, rng);
            const FormCase<F> f(c);
            const Channels expected = expectedChannels<F>(c, f, k.n, k.samples, k.channels);
            Channels got{std::vector<ComplexPair>(c.x.size(), kUnwritten), c.z};
            minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
                filterComplexColumns<F>(got.y.data(), got.z.data(), f.A.data(), f.B.data(),
                                        f.C.data(), f.D.data(), f.x.data(),
                                        passing(k.n, k.samples), k.channels);
            });
            ASSERT_FALSE(outcome.failed) << outcome.message;
            EXPECT_TRUE(sameChannels(got, expected))
                << Kernels<F>::kName << " n=" << k.n << " samples=" << k.samples
                << " channels=" << k.channels;
        }
    }
}

TEST(ComplexColumnGroups, AllColumnsMatchColumnByColumn) {
    allColumnsMatch<ComplexStateForm>();
    allColumnsMatch<ComplexInputForm>();
    allColumnsMatch<ComplexSystemForm>();
    allColumnsMatch<AllComplexForm>();
}

// Signed zeros, infinities and NaN where a lost product by +0, a lost +0
// start or a crossed lane shows: W+1 channels, one of them special, the
// others plain, on each form, in each position.
TEST(ComplexColumnGroups, SpecialValuesStayInTheirOwnChannel) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ComplexPair specials[] = {{inf, 0.0}, {0.0, inf}, {-inf, -0.0}, {nan, 1.0},
                                    {-0.0, -0.0}, {0.0, -0.0}};
    const int n = 2, samples = 3;
    const int channels = chooseComplexGroups<AllComplexForm>(n).lanes + 1;
    for (const ComplexPair& special : specials) {
        for (int where = 0; where < 3; ++where) {  // in x, in z, in both
            ComplexCase c;
            c.A = {{0.5, 0.25}, {-0.0, 0.0}, {0.25, -0.5}, {0.5, 0.0}};
            c.B = {{1.0, 0.0}, {-0.0, 1.0}};
            c.C = {{1.0, -0.0}, {0.0, 2.0}};
            c.D = {-1.0, 0.0};
            c.x.assign(samples * channels, ComplexPair{-0.0, 0.0});
            c.z.assign(n * channels, ComplexPair{0.0, -0.0});
            const int special_channel = channels / 2;
            if (where != 1) c.x[special_channel * samples + 1] = special;
            if (where != 0) c.z[special_channel * n] = special;
            auto check = [&](auto form) {
                typedef decltype(form) F;
                const FormCase<F> f(c);
                const Channels expected = expectedChannels<F>(c, f, n, samples, channels);
                Channels got{std::vector<ComplexPair>(c.x.size(), kUnwritten), c.z};
                minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
                    filterComplexColumns<F>(got.y.data(), got.z.data(), f.A.data(), f.B.data(),
                                            f.C.data(), f.D.data(), f.x.data(),
                                            passing(n, samples), channels);
                });
                ASSERT_FALSE(outcome.failed) << outcome.message;
                EXPECT_TRUE(sameChannels(got, expected))
                    << Kernels<F>::kName << " special (" << special.re << ", " << special.im
                    << ") in " << (where == 0 ? "x" : where == 1 ? "z" : "x and z");
            };
            check(ComplexStateForm{});
            check(ComplexInputForm{});
            check(ComplexSystemForm{});
            check(AllComplexForm{});
        }
    }
}

// A failing shape check with many channels ends the call at once, with the
// first column's message and nothing written.
TEST(ComplexColumnGroups, ShapeErrorComesBeforeAnyWrite) {
    std::mt19937_64 rng(5);
    const ComplexCase c = makeCase(2, 4, 20, Profile::spread, rng);
    const FormCase<AllComplexForm> f(c);
    Channels got{std::vector<ComplexPair>(c.x.size(), kUnwritten), c.z};
    minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
        // B given as 1 x 2: check 4 fails.
        filterComplexColumns<AllComplexForm>(got.y.data(), got.z.data(), f.A.data(), f.B.data(),
                                             f.C.data(), f.D.data(), f.x.data(),
                                             ColumnCounts{2, 2, 1, 2, 1, 2, 1, 1, 4, 2}, 20);
    });
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.identifier, "vantor:dorvane:VokErr");
    EXPECT_EQ(outcome.message, "pilquay: A and B must have the same number of rows.");
    EXPECT_TRUE(sameChannels(got, Channels{std::vector<ComplexPair>(c.x.size(), kUnwritten), c.z}));
}

// The whole module against the reference module, through the host, on
// every complex path: group widths and leftovers of the processor's own
// target, states in registers and buffered.
std::string referenceModulePath() {
    std::string path = PILQUAY_MODULE_PATH;
    return path.insert(path.size() - 3, "_reference");
}

TEST(ComplexColumnGroups, ModuleGivesTheReferenceModulesBits) {
    vhModule* fast = vhModuleLoad(PILQUAY_MODULE_PATH);
    vhModule* reference = vhModuleLoad(referenceModulePath().c_str());
    ASSERT_NE(fast, nullptr) << vhModuleLoadError();
    ASSERT_NE(reference, nullptr) << vhModuleLoadError();
    using testing_support::Array;
    std::mt19937_64 rng(2027);
    // Which of A, B, C, D, X, ZI are complex: each complex path, and a real
    // ZI on the paths that take one.
    const bool kPaths[][6] = {{false, false, false, false, false, true},
                              {false, false, false, false, true, false},
                              {false, false, false, false, true, true},
                              {true, false, true, false, false, true},
                              {false, false, false, true, false, false},
                              {true, true, true, true, true, true}};
    const int W = chooseComplexGroups<AllComplexForm>(1).lanes;
    for (const auto& complex : kPaths) {
        for (std::int64_t n : {0, 1, 2, 4, 8, 12, 17, 64}) {
            // Channels by samples: the last has columns long enough to go
            // a group to each of the path's runs, and without states runs
            // that end within columns.
            const std::pair<std::int64_t, std::int64_t> shapes[] = {
                {1, 5}, {W - 1, 5}, {W, 5}, {W + 1, 5}, {2 * W + 1, 5}, {2 * W + 1, 300}};
            for (const auto& [channels, samples] : shapes) {
                for (Profile profile : kProfiles) {
                    const std::vector<std::int64_t> dims[] = {
                        {n, n}, {n, 1}, {1, n}, {1, 1}, {samples, channels}, {n, channels}};
                    std::vector<Array> arrays;
                    std::vector<const kaArray*> operands;
                    for (int p = 0; p < 6; ++p) {
                        const std::size_t count = static_cast<std::size_t>(dims[p][0] * dims[p][1]);
                        std::vector<double> re(count), im(count);
                        const double scale = p == 0 ? 1.0 / static_cast<double>(n) : 1.0;
                        const int low = p == 0 ? -12 : -40, high = p == 0 ? -2 : 40;
                        for (std::size_t i = 0; i < count; ++i) {
                            re[i] = profiledValue(profile, low, high, rng, p == 0 ? 4 : 1) * scale;
                            im[i] = profiledValue(profile, low, high, rng, p == 0 ? 4 : 1) * scale;
                        }
                        arrays.push_back(complex[p] ? testing_support::complexArray(dims[p], re, im)
                                                    : testing_support::realArray(dims[p], re));
                        operands.push_back(arrays.back().get());
                    }
                    vhCallResult* expected = vhCall(reference, 2, 6, operands.data());
                    vhCallResult* actual = vhCall(fast, 2, 6, operands.data());
                    ASSERT_FALSE(vhCallFailed(expected)) << vhCallErrorMessage(expected);
                    ASSERT_FALSE(vhCallFailed(actual)) << vhCallErrorMessage(actual);
                    for (std::int32_t i = 0; i < 2; ++i) {
                        Array e(vhCallTakeResult(expected, i)), a(vhCallTakeResult(actual, i));
                        ASSERT_TRUE(vhArrayIsComplex(a.get()));
                        const std::string where = "n=" + std::to_string(n) + " channels=" +
                                                  std::to_string(channels) + " result " +
                                                  std::to_string(i);
                        EXPECT_TRUE(sameBits(testing_support::realPart(a.get()),
                                             testing_support::realPart(e.get())))
                            << where;
                        EXPECT_TRUE(sameBits(testing_support::imagPart(a.get()),
                                             testing_support::imagPart(e.get())))
                            << where;
                    }
                    vhCallRelease(expected);
                    vhCallRelease(actual);
                    if (::testing::Test::HasFailure()) break;
                }
            }
        }
    }
    vhModuleUnload(reference);
    vhModuleUnload(fast);
}

}  // namespace
