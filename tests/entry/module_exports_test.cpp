// The shared modules as the host loads them: dlopen, version query, calls;
// the reference module beside the fast one gives the same bits on every path.
#include <random>
#include <string>

#include "arrays.h"

using namespace testing_support;

namespace {

TEST(ModuleLoad, AnswersTheVersionQueryAndFiltersThroughDlopen) {
    vhModule* module = vhModuleLoad(PILQUAY_MODULE_PATH);
    ASSERT_NE(module, nullptr) << vhModuleLoadError();
    std::uint32_t first = 0, second = 0;
    vhModuleVersion(module, &first, &second);
    EXPECT_EQ(first, 131435u);
    EXPECT_EQ(second, 0x07000000u);

    Array A = scalar(0.5), B = scalar(1), C = scalar(1), D = scalar(2);
    Array X = realArray({2, 1}, {1, 0}), ZI = scalar(1);
    const kaArray* operands[] = {A.get(), B.get(), C.get(), D.get(), X.get(), ZI.get()};
    // Two results are asked for, and the operands go in the order A, B, C, D, X, ZI.
    vhCallResult* result = vhCall(module, 2, 6, operands);
    ASSERT_FALSE(vhCallFailed(result)) << vhCallErrorMessage(result);
    ASSERT_EQ(vhCallResultCount(result), 2);
    Array Y(vhCallTakeResult(result, 0));
    // By hand: the first output is 1 * 1 + 2 * 1 = 3, the state becomes 0.5 * 1 + 1 * 1 = 1.5, and
    // the second output is 1 * 1.5 + 2 * 0 = 1.5.
    EXPECT_TRUE(sameBits(realPart(Y.get()), {3, 1.5}));
    vhCallRelease(result);

    // The same operands with a count of 5, which leaves ZI out. A refused call still returns a
    // result object; its identifier and message are read before it is released.
    vhCallResult* bad = vhCall(module, 2, 5, operands);
    EXPECT_TRUE(vhCallFailed(bad));
    EXPECT_STREQ(vhCallErrorId(bad), "quensel:dorvane:VokErr");
    EXPECT_STREQ(vhCallErrorMessage(bad), "Incorrect number of inputs.");
    vhCallRelease(bad);
    vhModuleUnload(module);
}

// The reference module: the same file name with _reference, beside the module.
std::string referenceModulePath() {
    std::string path = PILQUAY_MODULE_PATH;
    // Inserts ahead of a three-character ending: mod.so has length 6, so the text goes in at 3 and
    // gives mod_reference.so.
    return path.insert(path.size() - 3, "_reference");
}

// Two entries for each result, real part at 2i and imaginary part at 2i + 1. A real result gets an
// empty entry, so the positions stay fixed: with two results, part 3 is the second one's imaginary
// part.
std::vector<std::vector<double>> resultParts(vhCallResult* result) {
    std::vector<std::vector<double>> parts;
    for (std::int32_t i = 0; i < vhCallResultCount(result); ++i) {
        Array r(vhCallTakeResult(result, i));
        parts.push_back(realPart(r.get()));
        parts.push_back(vhArrayIsComplex(r.get()) ? imagPart(r.get()) : std::vector<double>{});
    }
    return parts;
}

TEST(ReferenceModule, GivesTheFastModulesBitsOnEveryPath) {
    vhModule* fast = vhModuleLoad(PILQUAY_MODULE_PATH);
    vhModule* reference = vhModuleLoad(referenceModulePath().c_str());
    ASSERT_NE(fast, nullptr) << vhModuleLoadError();
    ASSERT_NE(reference, nullptr) << vhModuleLoadError();
    std::uint32_t first = 0, second = 0;
    vhModuleVersion(reference, &first, &second);
    EXPECT_EQ(first, 131435u);
    EXPECT_EQ(second, 0x07000000u);

    // The fixed seed makes every run draw the same operands.
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Which of A, B, C, D, X, ZI are complex: every path once.
    const bool kPaths[][6] = {{false, false, false, false, false, false},
                              {false, false, false, false, false, true},
                              {false, false, false, false, true, false},
                              {true, false, true, false, false, true},
                              {false, true, false, true, true, true}};
    for (const auto& complex : kPaths) {
        for (std::int64_t n : {0, 1, 3, 9, 17, 70}) {
            const std::int64_t samples = 6, channels = 3;
            // Indexed by p in operand order. For n = 3 the extents are 3 x 3, 3 x 1, 1 x 3, 1 x 1,
            // 6 x 3 and 3 x 3; for n = 0 only D and X hold any elements.
            const std::vector<std::int64_t> dims[] = {
                {n, n}, {n, 1}, {1, n}, {1, 1}, {samples, channels}, {n, channels}};
            std::vector<Array> arrays;
            std::vector<const kaArray*> operands;
            for (int p = 0; p < 6; ++p) {
                std::size_t count = 1;
                for (std::int64_t d : dims[p]) count *= static_cast<std::size_t>(d);
                std::vector<double> re(count), im(count);
                for (std::size_t i = 0; i < count; ++i) {
                    // Entries of A stay within 0.5 / n per part, so the magnitudes in a row sum to
                    // at most about 0.71 even when complex, and the states cannot grow from sample
                    // to sample. For n = 0 the quotient is infinite but unused, since A is empty.
                    const double scale = p == 0 ? 0.5 / static_cast<double>(n) : 1.0;
                    // The imaginary part is drawn for real operands too, where it is discarded, so
                    // the number of draws does not depend on the path.
                    re[i] = u(rng) * scale, im[i] = u(rng) * scale;
                }
                arrays.push_back(complex[p] ? complexArray(dims[p], re, im) : realArray(dims[p], re));
                // These are borrowed pointers; arrays keeps the operands alive through both calls.
                operands.push_back(arrays.back().get());
            }
            vhCallResult* expected = vhCall(reference, 2, 6, operands.data());
            vhCallResult* actual = vhCall(fast, 2, 6, operands.data());
            ASSERT_FALSE(vhCallFailed(expected)) << vhCallErrorMessage(expected);
            ASSERT_FALSE(vhCallFailed(actual)) << vhCallErrorMessage(actual);
            // The parts are copied into vectors here, ahead of the releases below.
            const auto e = resultParts(expected), a = resultParts(actual);
            ASSERT_EQ(a.size(), e.size());
            for (std::size_t i = 0; i < e.size(); ++i)
                EXPECT_TRUE(sameBits(a[i], e[i])) << "n=" << n << " part " << i;
            vhCallRelease(expected);
            vhCallRelease(actual);
        }
    }
    vhModuleUnload(reference);
    vhModuleUnload(fast);
}

TEST(ModuleLoad, NamesAMissingFile) {
    EXPECT_EQ(vhModuleLoad("no-such-module.so"), nullptr);
    // Looks for the file name alone, leaving the rest of the message free to vary.
    EXPECT_NE(std::string(vhModuleLoadError()).find("no-such-module.so"), std::string::npos);
}

}  // namespace
