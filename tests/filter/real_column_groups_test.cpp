// Channels filtered side by side must each get the bits of a call with that
// channel alone: every target's column-group loop, and the real path's
// column loop, against filterRealColumn and the reference recursion column
// by column, on data that shows any regrouping, fused multiply-add or lost
// +0 (and, with lanes crossed, any column taking another's value).
#include <random>
#include <string>

#include "arrays.h"
#include "column_kernels.h"
#include "filter/real_column_groups.h"
#include "filter/reference.h"
#include "filter/sample_loops.h"
#include "real_systems.h"
#include "reference_kernels.h"

// The eight-lane loops themselves, built in the baseline instruction set.
#include "eight_lane_groups.h"

using testing_support::makeSystem;
using testing_support::Profile;
using testing_support::RealSystem;
using testing_support::sameBits;

namespace {

const Profile kProfiles[] = {Profile::spread, Profile::signedZeros, Profile::specials};

struct Channels {
    std::vector<double> y, z;
};

const double kUnwritten = 12345.0;

// Every channel alone through a column kernel: filterRealColumn or
// referenceRealColumn.
template <class Kernel>
Channels columnByColumn(Kernel kernel, const RealSystem& s, int n, int samples, int channels) {
    Channels out{std::vector<double>(s.x.size(), kUnwritten), s.z};
    minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
        for (std::int64_t k = 0; k < channels; ++k) {
            kernel(out.y.data() + k * samples, out.z.data() + k * n, s.A.data(), s.B.data(),
                   s.C.data(), &s.D, s.x.data() + k * samples, n, n, n, n > 0 ? 1 : 0,
                   n > 0 ? 1 : 0, n, 1, 1, samples, n);
        }
    });
    EXPECT_FALSE(outcome.failed) << outcome.message;
    return out;
}

// Both kernels, which must agree: the expected bits.
Channels columnByColumn(const RealSystem& s, int n, int samples, int channels) {
    const Channels fast = columnByColumn(filterRealColumn, s, n, samples, channels);
    const Channels reference = columnByColumn(referenceRealColumn, s, n, samples, channels);
    EXPECT_TRUE(sameBits(fast.y, reference.y));
    EXPECT_TRUE(sameBits(fast.z, reference.z));
    return reference;
}

// All channels through filterRealColumns, as the real path calls it.
Channels allColumns(const RealSystem& s, int n, int samples, int channels) {
    Channels out{std::vector<double>(s.x.size(), kUnwritten), s.z};
    minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
        filterRealColumns(out.y.data(), out.z.data(), s.A.data(), s.B.data(), s.C.data(), &s.D,
                          s.x.data(),
                          ColumnCounts{n, n, n, n > 0 ? 1 : 0, n > 0 ? 1 : 0, n, 1, 1, samples, n},
                          channels);
    });
    EXPECT_FALSE(outcome.failed) << outcome.message;
    return out;
}

class RealColumnGroupsOnTarget : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(RealColumnGroupsOnTarget, MatchColumnByColumn) {
    const std::int32_t target = GetParam();
    if (!targetBuilt(target)) GTEST_SKIP() << "this build has no " << targetName(target);
    if (!targetAvailable(target)) GTEST_SKIP() << "this processor lacks " << targetName(target);
    const ColumnGroupLoops groups = targetLoops(target).realGroups;
    const int W = groups.lanes;
    std::mt19937_64 rng(77);
    // Column counts around one group, around the two groups worked at once,
    // and with single groups and a tail after them; sample counts that end
    // inside a tile or fill none.
    const int columnCounts[] = {1, W - 1, W, W + 1, 2 * W, 2 * W + 1, 3 * W + 2, 5 * W + 3};
    const int sampleCounts[] = {1, 2, 3, W - 1, W, W + 1, 2 * W + 3, 37};
    for (int n = 1; n <= 20; ++n) {
        for (int channels : columnCounts) {
            if (channels < 1) continue;
            for (int samples : sampleCounts) {
                if (samples < 1) continue;
                for (Profile profile : kProfiles) {
                    const RealSystem s = makeSystem(n, samples, profile, rng, channels);
                    const Channels expected = columnByColumn(s, n, samples, channels);
                    Channels got{std::vector<double>(s.x.size(), kUnwritten), s.z};
                    const std::int64_t done =
                        groups.loop(got.y.data(), got.z.data(), s.A.data(), s.B.data(),
                                    s.C.data(), s.D, s.x.data(), samples, n, channels);
                    const std::string where = std::string(targetName(target)) + " n=" +
                                              std::to_string(n) + " channels=" +
                                              std::to_string(channels) + " samples=" +
                                              std::to_string(samples) + " profile=" +
                                              std::to_string(static_cast<int>(profile));
                    ASSERT_EQ(done, channels / W * W) << where;
                    // The columns it filtered match; the rest are untouched.
                    std::vector<double> yTail(got.y.begin() + done * samples, got.y.end());
                    std::vector<double> zTail(got.z.begin() + done * n, got.z.end());
                    EXPECT_TRUE(sameBits(yTail, std::vector<double>(yTail.size(), kUnwritten)))
                        << where;
                    EXPECT_TRUE(sameBits(zTail, std::vector<double>(s.z.begin() + done * n,
                                                                    s.z.end())))
                        << where;
                    std::copy(expected.y.begin() + done * samples, expected.y.end(),
                              got.y.begin() + done * samples);
                    std::copy(expected.z.begin() + done * n, expected.z.end(),
                              got.z.begin() + done * n);
                    EXPECT_TRUE(sameBits(got.y, expected.y)) << where;
                    EXPECT_TRUE(sameBits(got.z, expected.z)) << where;
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

std::vector<std::int32_t> allTargets() {
    std::vector<std::int32_t> t;
    for (std::int32_t i = 0; i < targetCount(); ++i) t.push_back(i);
    return t;
}
INSTANTIATE_TEST_SUITE_P(EveryTarget, RealColumnGroupsOnTarget, ::testing::ValuesIn(allTargets()),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return std::string(targetName(info.param));
                         });

std::int64_t eightLanes(Channels& got, const RealSystem& s, int n, int samples, int channels) {
    return (n <= 5 ? eightLaneGroupsInRegisters : eightLaneGroupsBuffered)(
        got.y.data(), got.z.data(), s.A.data(), s.B.data(), s.C.data(), s.D, s.x.data(), samples,
        n, channels);
}

// The eight-lane loop built in the baseline instruction set
// (eight_lane_groups.h), where any processor runs it.
TEST(RealColumnGroups, EightLanesMatchColumnByColumnOnAnyProcessor) {
    std::mt19937_64 rng(8);
    for (int n : {1, 2, 3, 4, 5, 9, 17}) {
        for (int channels : {8, 16, 27}) {
            for (int samples : {1, 7, 8, 19}) {
                const RealSystem s = makeSystem(n, samples, Profile::spread, rng, channels);
                const Channels expected = columnByColumn(s, n, samples, channels);
                Channels got{std::vector<double>(s.x.size(), kUnwritten), s.z};
                const std::int64_t done = eightLanes(got, s, n, samples, channels);
                ASSERT_EQ(done, channels / 8 * 8);
                got.y.resize(done * samples);
                got.z.resize(done * n);
                const std::string where = "n=" + std::to_string(n) + " channels=" +
                                          std::to_string(channels) + " samples=" +
                                          std::to_string(samples);
                EXPECT_TRUE(sameBits(got.y, std::vector<double>(expected.y.begin(),
                                                                expected.y.begin() + done * samples)))
                    << where;
                EXPECT_TRUE(sameBits(got.z, std::vector<double>(expected.z.begin(),
                                                                expected.z.begin() + done * n)))
                    << where;
            }
        }
    }
}

// The one-channel register loops at eight lanes (eight_lane_groups.h), the
// 512-bit target's shape, against the reference recursion on any
// processor: the output's lane in every register position, and sums made
// of signed zeros, where the lane's start at its first term shows.
TEST(OneChannelLoops, EightLanesMatchTheReferenceOnAnyProcessor) {
    std::mt19937_64 rng(16);
    for (int n = 7; n <= 16; ++n) {
        for (int samples : {1, 3, 17}) {
            for (Profile profile : kProfiles) {
                const RealSystem s = makeSystem(n, samples, profile, rng);
                std::vector<double> ye(samples), ze = s.z, y(samples, kUnwritten), z = s.z;
                std::vector<double> az(n), bx(n);
                referenceSamples<RealForm>(ye.data(), ze.data(), s.A.data(), s.B.data(),
                                           s.C.data(), s.D, s.x.data(), samples, n, az.data(),
                                           bx.data());
                eightLaneRealSmall(n)(y.data(), z.data(), s.A.data(), s.B.data(), s.C.data(), s.D,
                                      s.x.data(), samples, n, az.data(), bx.data());
                const std::string where = "n=" + std::to_string(n) + " samples=" +
                                          std::to_string(samples) + " profile=" +
                                          std::to_string(static_cast<int>(profile));
                EXPECT_TRUE(sameBits(y, ye)) << where;
                EXPECT_TRUE(sameBits(z, ze)) << where;
            }
        }
    }
}

// Every coefficient -0 and every state and sample 1: every product is -0, so
// every row sum and the output's lane sum are -0 (they start at their first
// term), and only the +0 of the input term (-0 + 0) makes the new states and
// the output +0, as the reference's +0 starts do. Every target's one-channel
// loops and the eight-lane ones.
TEST(OneChannelLoops, SumsOfNegativeZerosComeOutPositive) {
    for (int n = 1; n <= 16; ++n) {
        const int samples = 2;
        const std::vector<double> A(n * n, -0.0), B(n, -0.0), C(n, -0.0), x(samples, 1.0);
        std::vector<double> ye(samples), ze(n, 1.0), az(n), bx(n);
        referenceSamples<RealForm>(ye.data(), ze.data(), A.data(), B.data(), C.data(), -0.0,
                                   x.data(), samples, n, az.data(), bx.data());
        std::vector<SampleLoop<RealForm>> loops;
        for (std::int32_t t = 0; t < targetCount(); ++t)
            if (targetAvailable(t)) loops.push_back(loopOfShape(targetLoops(t).real, n));
        if (eightLaneRealSmall(n) != nullptr) loops.push_back(eightLaneRealSmall(n));
        for (std::size_t i = 0; i < loops.size(); ++i) {
            std::vector<double> y(samples, kUnwritten), z(n, 1.0);
            loops[i](y.data(), z.data(), A.data(), B.data(), C.data(), -0.0, x.data(), samples, n,
                     az.data(), bx.data());
            EXPECT_TRUE(sameBits(y, ye)) << "n=" << n << " loop " << i;
            EXPECT_TRUE(sameBits(z, ze)) << "n=" << n << " loop " << i;
        }
    }
}

// The whole real path's column loop: the processor's own width, with and
// without states, no samples, more states than the groups take, and a
// million channels of one and two samples.
TEST(RealColumnGroups, AllColumnsMatchColumnByColumn) {
    std::mt19937_64 rng(31);
    struct Case {
        int n, samples, channels;
    } cases[] = {
        {0, 3, 1},  {0, 3, 7},  {0, 5, 9},      {0, 0, 9},       {1, 0, 9},
        {2, 4, 1},  {2, 4, 3},  {2, 4, 5},      {3, 9, 13},      {5, 6, 17},
        {16, 5, 9}, {20, 3, 9}, {64, 3, 9},     {65, 3, 9},      {1, 1, 1000003},
        {2, 2, 1000003},        {4, 1, 1000003}, {0, 1, 1000003},
    };
    for (const Case& c : cases) {
        for (Profile profile : kProfiles) {
            if (c.channels > 1000 && profile != Profile::spread) continue;
            const RealSystem s = makeSystem(c.n, c.samples, profile, rng, c.channels);
            const Channels expected = columnByColumn(s, c.n, c.samples, c.channels);
            const Channels got = allColumns(s, c.n, c.samples, c.channels);
            const std::string where = "n=" + std::to_string(c.n) + " samples=" +
                                      std::to_string(c.samples) + " channels=" +
                                      std::to_string(c.channels);
            EXPECT_TRUE(sameBits(got.y, expected.y)) << where;
            EXPECT_TRUE(sameBits(got.z, expected.z)) << where;
        }
    }
}

// Without states the whole block is y = D*x: a -0 product passes through.
TEST(RealColumnGroups, NoStatesPassNegativeZeroThrough) {
    RealSystem s;
    s.D = -1.0;
    s.x = {0.0, 2.0, -0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const Channels got = allColumns(s, 0, 2, 5);
    EXPECT_TRUE(sameBits(got.y, {-0.0, -2.0, 0.0, -0.0, -1.0, -0.0, -0.0, -0.0, -0.0, -0.0}));
}

// A failing shape check with many channels ends the call at once, with the
// first column's message and nothing written.
TEST(RealColumnGroups, ShapeErrorComesBeforeAnyWrite) {
    std::mt19937_64 rng(3);
    const RealSystem s = makeSystem(2, 4, Profile::spread, rng, 12);
    std::vector<double> y(s.x.size(), kUnwritten), z = s.z;
    minihost::RecordedOutcome outcome = minihost::recordRequest(1, [&](kaArray**) {
        // B given as 1 x 2: check 4 fails.
        filterRealColumns(y.data(), z.data(), s.A.data(), s.B.data(), s.C.data(), &s.D,
                          s.x.data(), ColumnCounts{2, 2, 1, 2, 1, 2, 1, 1, 4, 2}, 12);
    });
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.identifier, "vantor:dorvane:VokErr");
    EXPECT_EQ(outcome.message, "pilquay: A and B must have the same number of rows.");
    EXPECT_TRUE(sameBits(y, std::vector<double>(y.size(), kUnwritten)));
    EXPECT_TRUE(sameBits(z, s.z));
}

}  // namespace
