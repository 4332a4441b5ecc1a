// Test helpers: host arrays from value lists, calls of the module through the
// host, and bit-for-bit comparison of doubles.
#ifndef TESTS_SUPPORT_ARRAYS_H
#define TESTS_SUPPORT_ARRAYS_H

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "filter/complex_pair.h"
#include "host/vok.h"
#include "recorded_requests.h"
#include "minihost/vokhost.h"

namespace testing_support {

inline std::uint64_t bits(double value) {
    std::uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

inline double fromBits(std::uint64_t b) {
    double value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

// Equal bit patterns, so that -0 and +0 differ; a computed NaN matches any NaN.
::testing::AssertionResult sameBits(double actual, double expected);
::testing::AssertionResult sameBits(const std::vector<double>& actual,
                                    const std::vector<double>& expected);

// The parts of complex values in storage order: re, im, re, im, ...
std::vector<double> flat(const std::vector<ComplexPair>& values);

struct ArrayDeleter {
    void operator()(kaArray* array) const { vhArrayDestroy(array); }
};
using Array = std::unique_ptr<kaArray, ArrayDeleter>;

// A real double array of the given extents, values in column-major order.
Array realArray(std::vector<std::int64_t> dims, std::vector<double> values);
// A complex double array; re and im in column-major order.
Array complexArray(std::vector<std::int64_t> dims, std::vector<double> re, std::vector<double> im);
// A zero-filled array of any class and complexity.
Array anyArray(std::int32_t classID, bool complex, std::vector<std::int64_t> dims);
inline Array scalar(double v) { return realArray({1, 1}, {v}); }

std::vector<double> realPart(const kaArray* array);
std::vector<double> imagPart(const kaArray* array);
std::vector<std::int64_t> extents(const kaArray* array);

// The module's entry point called through the host, in process, with
// max(outputCount, 1) result slots.
minihost::RecordedOutcome callModule(std::int32_t outputCount, const std::vector<const kaArray*>& operands);

// Result arrays of an outcome, destroyed with it.
struct Results {
    minihost::RecordedOutcome outcome;
    explicit Results(minihost::RecordedOutcome o) : outcome(std::move(o)) {}
    ~Results() {
        for (kaArray* a : outcome.results)
            if (a) vhArrayDestroy(a);
    }
    const kaArray* operator[](std::size_t i) const { return outcome.results.at(i); }
};

}  // namespace testing_support

#endif
