// The shared module as the host loads it: dlopen, version query, one call.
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
    vhCallResult* result = vhCall(module, 2, 6, operands);
    ASSERT_FALSE(vhCallFailed(result)) << vhCallErrorMessage(result);
    ASSERT_EQ(vhCallResultCount(result), 2);
    Array Y(vhCallTakeResult(result, 0));
    EXPECT_TRUE(sameBits(realPart(Y.get()), {3, 1.5}));
    vhCallRelease(result);

    vhCallResult* bad = vhCall(module, 2, 5, operands);
    EXPECT_TRUE(vhCallFailed(bad));
    EXPECT_STREQ(vhCallErrorId(bad), "quensel:dorvane:VokErr");
    EXPECT_STREQ(vhCallErrorMessage(bad), "Incorrect number of inputs.");
    vhCallRelease(bad);
    vhModuleUnload(module);
}

TEST(ModuleLoad, NamesAMissingFile) {
    EXPECT_EQ(vhModuleLoad("no-such-module.so"), nullptr);
    EXPECT_NE(std::string(vhModuleLoadError()).find("no-such-module.so"), std::string::npos);
}

}  // namespace
