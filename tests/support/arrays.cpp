/*
 * Builds host arrays from value lists, reads them back into vectors and compares doubles by bit
 * pattern. realArray and complexArray both start from anyArray, which creates the array and hands
 * it to an owning pointer, and then copy the values in. callModule passes borrowed arrays to the
 * entry point inside a recorded request, and the vector comparison rests on the scalar one.
 */
#include "arrays.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace testing_support {

namespace {
// Seventeen significant digits tell any two finite doubles apart. The hex manipulator comes after
// the value, so it affects only the bits: 1.0 gives "1 (0x3ff0000000000000)".
std::string describe(double v) {
    std::ostringstream out;
    out << std::setprecision(17) << v << " (0x" << std::hex << bits(v) << ")";
    return out.str();
}
}  // namespace

::testing::AssertionResult sameBits(double actual, double expected) {
    // NaNs are settled first, because two of them may differ in sign or payload and would fail the
    // bit test below.
    if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
    if (bits(actual) == bits(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << describe(actual) << ", expected "
                                         << describe(expected);
}

std::vector<double> flat(const std::vector<ComplexPair>& values) {
    std::vector<double> out;
    for (const ComplexPair& p : values) {
        out.push_back(p.re);
        out.push_back(p.im);
    }
    return out;
}

::testing::AssertionResult sameBits(const std::vector<double>& actual,
                                    const std::vector<double>& expected) {
    // Equal lengths are settled first, since the loop indexes both vectors by the size of actual.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "got " << actual.size() << " values, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        auto r = sameBits(actual[i], expected[i]);
        if (!r) return ::testing::AssertionFailure() << "element " << i << ": " << r.message();
    }
    return ::testing::AssertionSuccess();
}

Array anyArray(std::int32_t classID, bool complex, std::vector<std::int64_t> dims) {
    kaArray* a = vhArrayCreate(classID, complex ? 1 : 0, static_cast<std::int32_t>(dims.size()),
                               dims.data());
    if (a == nullptr) ADD_FAILURE() << "vhArrayCreate failed: " << vhLastError();
    return Array(a);
}

Array realArray(std::vector<std::int64_t> dims, std::vector<double> values) {
    Array a = anyArray(kaDOUBLE_CLASS, false, dims);
    // The list must hold one value per element, {2, 3} needing six, because its length sets the
    // size of the copy.
    EXPECT_EQ(values.size(), kaGetNumberOfElements(a.get()));
    if (!values.empty()) std::memcpy(kaGetRealData(a.get()), values.data(), values.size() * 8);
    return a;
}

Array complexArray(std::vector<std::int64_t> dims, std::vector<double> re, std::vector<double> im) {
    Array a = anyArray(kaDOUBLE_CLASS, true, dims);
    EXPECT_EQ(re.size(), kaGetNumberOfElements(a.get()));
    EXPECT_EQ(im.size(), re.size());
    // Real and imaginary parts go into separate blocks, so re {1, 2} with im {3, 4} makes 1+3i and
    // 2+4i.
    if (!re.empty()) std::memcpy(kaGetRealData(a.get()), re.data(), re.size() * 8);
    if (!im.empty()) std::memcpy(kaGetImagData(a.get()), im.data(), im.size() * 8);
    return a;
}

std::vector<double> realPart(const kaArray* array) {
    const auto* p = static_cast<const double*>(kaGetRealData(array));
    return std::vector<double>(p, p + kaGetNumberOfElements(array));
}

std::vector<double> imagPart(const kaArray* array) {
    const auto* p = static_cast<const double*>(kaGetImagData(array));
    // An array without imaginary data gives an empty vector, not zeros.
    if (p == nullptr) return {};
    return std::vector<double>(p, p + kaGetNumberOfElements(array));
}

std::vector<std::int64_t> extents(const kaArray* array) {
    const std::int64_t* d = array->get_dimensions();
    return std::vector<std::int64_t>(d, d + kaGetNumberOfDimensions(array));
}

minihost::RecordedOutcome callModule(std::int32_t outputCount, const std::vector<const kaArray*>& operands) {
    // The copy gives the entry point a pointer list of its own, which is not const as the caller's
    // is.
    std::vector<const kaArray*> list = operands;
    // The entry point still receives outputCount unchanged: a count of 0 is passed as 0 but has
    // one slot to write to.
    const std::size_t slots = outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1;
    return minihost::recordRequest(slots, [&](kaArray** outputs) {
        vokFunction(outputCount, outputs, static_cast<std::int32_t>(list.size()), list.data());
    });
}

}  // namespace testing_support
