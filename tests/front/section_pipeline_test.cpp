// The section pipeline: two-state sections stepped side by side on each
// channel give the bits of the module's kernel run on each section in turn
// over the whole signal, on every target this processor runs, for section
// counts around the register width and the 32 of one pass, and signals
// shorter and longer than the pipeline is deep.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "arrays.h"
#include "section_pipeline.h"

#include "column_kernels.h"
#include "filter/sample_loops.h"
#include "front/section_pipeline_tables.h"

using namespace testing_support;

namespace {

struct Cascade {
    std::vector<double> sections, states, x;
};

// Stable sections in transposed direct form II (A = [[-a1, 1], [-a2, 0]],
// B = (b1 - a1 b0, b2 - a2 b0), C = (1, 0), D = b0) with poles of radius
// below 0.95, random states and input; `special` adds signed zeros, an
// infinity and a NaN to the input and -0 states.
Cascade makeCascade(int count, int samples, bool special, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Cascade c;
    for (int s = 0; s < count; ++s) {
        const double r = 0.95 * std::fabs(unit(rng)), angle = 3.0 * unit(rng);
        const double a1 = -2 * r * std::cos(angle), a2 = r * r;
        const double b0 = unit(rng), b1 = unit(rng), b2 = unit(rng);
        c.sections.insert(c.sections.end(),
                          {-a1, -a2, 1.0, 0.0, b1 - a1 * b0, b2 - a2 * b0, 1.0, 0.0, b0});
        c.states.push_back(special ? -0.0 : unit(rng));
        c.states.push_back(special ? -0.0 : unit(rng));
    }
    for (int k = 0; k < samples; ++k) c.x.push_back(unit(rng));
    if (special && samples > 0) {
        const double values[] = {-0.0, 0.0, -0.0, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
        for (int k = 0; k < 5 && k < samples; ++k) c.x[k * (samples - 1) / 4] = values[k];
    }
    return c;
}

// The module's kernel on each section in turn: the bits to match.
void oneByOne(const Cascade& c, std::vector<double>& y, std::vector<double>& states) {
    y = c.x;
    states = c.states;
    std::vector<double> in;
    const auto samples = static_cast<std::int32_t>(c.x.size());
    for (std::size_t s = 0; s < states.size() / 2; ++s) {
        const double* q = &c.sections[9 * s];
        in = y;
        filterRealColumn(y.data(), &states[2 * s], q, q + 4, q + 6, q + 8, in.data(), 2, 2, 2, 1, 1,
                         2, 1, 1, samples, 2);
    }
}

int cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && bits(a[i]) != bits(b[i])) return false;
    }
    return true;
}

#define PILQUAY_TARGET_PIPELINE(name, lanes, target, test) \
    PILQUAY_IF_TARGET_BUILT(name, pilquay_target_##name::kSectionPipeline, nullptr),
const SectionPipeline kPipelines[] = {PILQUAY_TARGET_LIST(PILQUAY_TARGET_PIPELINE)};
#undef PILQUAY_TARGET_PIPELINE

struct Case {
    int sections, samples;
    bool special;
};

// Three channels (a pair and one alone), each its own cascade's signal and
// states, the channels' signals `stride` doubles apart.
TEST(SectionPipeline, GivesTheSectionsOneByOne) {
    const Case cases[] = {
        {1, 0, false},   {1, 1, false},   {1, 50, false},  {6, 1, false},    {6, 5, false},
        {6, 6, false},   {6, 1000, false}, {6, 1000, true}, {8, 7, false},   {8, 9, true},
        {9, 100, false}, {12, 3, false},  {12, 300, true}, {32, 40, false},  {33, 40, false},
        {70, 200, true},
    };
    constexpr int kChannels = 3;
    std::uint64_t seed = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.sections << " sections, " << k.samples
                                        << " samples" << (k.special ? ", special values" : ""));
        // The same sections on every channel, each channel's own signal
        // and states.
        const Cascade first = makeCascade(k.sections, k.samples, k.special, seed);
        const std::int64_t stride = k.samples + 3;
        std::vector<double> x(kChannels * stride, 99.0), states, want(kChannels * stride, -1.0),
            wantStates;
        for (int c = 0; c < kChannels; ++c) {
            Cascade channel = makeCascade(k.sections, k.samples, k.special || c == 2, seed + 100 * c);
            channel.sections = first.sections;
            std::vector<double> y, z;
            oneByOne(channel, y, z);
            std::copy(channel.x.begin(), channel.x.end(), x.begin() + c * stride);
            std::copy(y.begin(), y.end(), want.begin() + c * stride);
            states.insert(states.end(), channel.states.begin(), channel.states.end());
            wantStates.insert(wantStates.end(), z.begin(), z.end());
        }
        ++seed;
        for (int c = 0; c < kChannels; ++c) {
            for (std::int64_t i = k.samples; i < stride; ++i) want[c * stride + i] = -1.0;
        }
        // Through the entry, into a separate output and in place.
        std::vector<double> y(x.size(), -1.0), st = states;
        ASSERT_EQ(pilquayRunSections(first.sections.data(), k.sections, kChannels, x.data(), stride,
                                     k.samples, y.data(), stride, st.data(), 1), 0);
        EXPECT_TRUE(sameBits(y, want));
        EXPECT_TRUE(sameBits(st, wantStates));
        std::vector<double> inPlace = x, stInPlace = states;
        ASSERT_EQ(pilquayRunSections(first.sections.data(), k.sections, kChannels, inPlace.data(),
                                     stride, k.samples, inPlace.data(), stride, stInPlace.data(), 1),
                  0);
        for (int c = 0; c < kChannels; ++c) {
            for (std::int64_t i = k.samples; i < stride; ++i) inPlace[c * stride + i] = -1.0;
        }
        EXPECT_TRUE(sameBits(inPlace, want));
        EXPECT_TRUE(sameBits(stInPlace, wantStates));
        // Every target this processor runs, for one pass's worth of sections.
        if (k.sections > kPipelineSections) continue;
        for (std::int32_t t = 0; t < targetCount(); ++t) {
            if (!targetAvailable(t) || kPipelines[t] == nullptr) continue;
            SCOPED_TRACE(targetName(t));
            std::vector<double> yt(x.size(), -1.0), stt = states;
            kPipelines[t](first.sections.data(), k.sections, kChannels, x.data(), stride, k.samples,
                          yt.data(), stride, stt.data(), 2 * k.sections);
            EXPECT_TRUE(sameBits(yt, want));
            EXPECT_TRUE(sameBits(stt, wantStates));
        }
    }
}

// Blocks of channels on the engine's threads: on signals large enough for
// the engine to split them, every thread count gives the one thread's bits
// (which the test above proves to be the sections one by one), for section
// counts whose channels go in pairs, alone and over two passes, and channel
// counts that leave the last block short.
TEST(SectionPipeline, EveryThreadCountGivesOneThreadsBits) {
    struct Split {
        int sections, channels;
    };
    const Split cases[] = {{6, 7}, {12, 5}, {40, 3}};
    std::uint64_t seed = 50;
    for (const Split& k : cases) {
        // Just over 2^20 samples in all: enough for two threads.
        const std::int64_t samples = ((std::int64_t(1) << 20) + k.channels) / k.channels;
        const std::int64_t stride = samples + 3;
        const Cascade c = makeCascade(k.sections, static_cast<int>(samples), false, seed++);
        std::vector<double> x(k.channels * stride, 99.0), states;
        for (int ch = 0; ch < k.channels; ++ch) {
            const Cascade other = makeCascade(k.sections, static_cast<int>(samples), ch == 1, seed++);
            std::copy(other.x.begin(), other.x.end(), x.begin() + ch * stride);
            states.insert(states.end(), other.states.begin(), other.states.end());
        }
        std::vector<double> want(x.size(), -1.0), wantStates = states;
        ASSERT_EQ(pilquayRunSections(c.sections.data(), k.sections, k.channels, x.data(), stride,
                                     samples, want.data(), stride, wantStates.data(), 1), 0);
        for (const std::int32_t threads : {2, 3, 7, 0}) {
            SCOPED_TRACE(testing::Message() << k.sections << " sections, " << k.channels
                                            << " channels, " << threads << " threads");
            // The case splits wherever there is a second core.
            if (cores() > 1) {
                EXPECT_GT(pilquaySectionThreads(k.sections, k.channels, samples, threads), 1);
            }
            std::vector<double> y(x.size(), -1.0), st = states;
            ASSERT_EQ(pilquayRunSections(c.sections.data(), k.sections, k.channels, x.data(),
                                         stride, samples, y.data(), stride, st.data(), threads),
                      0);
            EXPECT_TRUE(sameBits(y, want));
            EXPECT_TRUE(sameBits(st, wantStates));
        }
    }
}

// No sections pass the signal through; negative counts write nothing.
TEST(SectionPipeline, EdgesOfTheCounts) {
    std::vector<double> x = {1.0, -0.0, 3.0}, y(3, 7.0), states = {5.0, 6.0};
    ASSERT_EQ(pilquayRunSections(nullptr, 0, 1, x.data(), 3, 3, y.data(), 3, states.data(), 1), 0);
    EXPECT_TRUE(sameBits(y, x));
    const std::vector<double> untouched = {7.0, 7.0, 7.0};
    y = untouched;
    const double section[9] = {0.5, 0, 1, 0, 1, 0, 1, 0, 2};
    for (const auto& counts : {std::vector<std::int64_t>{-1, 1, 3}, {1, -1, 3}, {1, 1, -3}}) {
        EXPECT_EQ(pilquayRunSections(section, static_cast<std::int32_t>(counts[0]), counts[1],
                                     x.data(), 3, counts[2], y.data(), 3, states.data(), 1),
                  PILQUAY_MISFIT);
    }
    EXPECT_EQ(y, untouched);
    EXPECT_EQ(states, (std::vector<double>{5.0, 6.0}));
    // One channel, one thread or a small signal stays on the calling thread.
    EXPECT_EQ(pilquaySectionThreads(6, 1, 1 << 22, 0), 1);
    EXPECT_EQ(pilquaySectionThreads(6, 64, 1 << 16, 1), 1);
    EXPECT_EQ(pilquaySectionThreads(6, 4, 1000, 0), 1);
}

}  // namespace
