// Operand sets for every arithmetic path, and what the hardening tests ask of
// a finished or abandoned call.
#ifndef TESTS_HARDENING_SUPPORT_H
#define TESTS_HARDENING_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "arrays.h"

namespace hardening {

using testing_support::Array;

// The path a call takes is decided by which operands are complex; a complex
// system is made complex through D alone, which every shape keeps at 1 x 1.
struct Path {
    const char* name;
    bool system, input, state;
};
inline const std::vector<Path>& allPaths() {
    static const std::vector<Path> paths = {
        {"real", false, false, false},
        {"complex state", false, false, true},
        {"complex input", false, true, false},
        {"complex system", true, false, false},
        {"all complex", true, true, true},
    };
    return paths;
}
inline bool isComplexPath(const Path& path) { return path.system || path.input || path.state; }

// Extents of the six operands.
struct Shapes {
    std::vector<std::int64_t> A, B, C, D, X, ZI;
};
// One state, two channels of three samples.
inline Shapes oneState() { return {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {3, 2}, {1, 2}}; }
// Two states, one channel of four samples.
inline Shapes twoStates() { return {{2, 2}, {2, 1}, {1, 2}, {1, 1}, {4, 1}, {2, 1}}; }

// Distinct, exactly representable values; the imaginary parts differ from the
// real ones so that a swapped or dropped part shows.
inline Array operand(const std::vector<std::int64_t>& dims, bool complex, double seed) {
    std::size_t n = 1;
    for (std::int64_t e : dims) n *= static_cast<std::size_t>(e);
    std::vector<double> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = seed + 0.25 * static_cast<double>(i);
        im[i] = -seed + 0.125 * static_cast<double>(i);
    }
    return complex ? testing_support::complexArray(dims, re, im)
                   : testing_support::realArray(dims, re);
}

struct Operands {
    Array A, B, C, D, X, ZI;
    std::vector<const kaArray*> list() const {
        return {A.get(), B.get(), C.get(), D.get(), X.get(), ZI.get()};
    }
};
// A stable system (A's values stay below 1) so that long runs stay finite.
inline Operands operandsFor(const Path& path, const Shapes& s) {
    return {operand(s.A, false, 0.125), operand(s.B, false, 1), operand(s.C, false, -0.5),
            operand(s.D, path.system, 2), operand(s.X, path.input, 1.5),
            operand(s.ZI, path.state, -1)};
}

inline std::string describe(const kaArray* a) {
    if (a == nullptr) return "none";
    std::string out = vhArrayIsComplex(a) ? "complex" : "real";
    for (std::int64_t e : testing_support::extents(a)) out += " " + std::to_string(e);
    return out;
}

// Every array of a finished call, bit for bit, with its extents and complexity.
struct Snapshot {
    std::vector<std::string> shapes;
    std::vector<std::vector<double>> re, im;
};
inline Snapshot snapshot(const minihost::RecordedOutcome& outcome) {
    Snapshot s;
    for (const kaArray* a : outcome.results) {
        s.shapes.push_back(describe(a));
        s.re.push_back(a ? testing_support::realPart(a) : std::vector<double>{});
        s.im.push_back(a ? testing_support::imagPart(a) : std::vector<double>{});
    }
    return s;
}
inline ::testing::AssertionResult sameSnapshot(const Snapshot& actual, const Snapshot& expected) {
    if (actual.shapes != expected.shapes) {
        std::string a, e;
        for (const auto& s : actual.shapes) a += "[" + s + "]";
        for (const auto& s : expected.shapes) e += "[" + s + "]";
        return ::testing::AssertionFailure() << "results " << a << ", expected " << e;
    }
    for (std::size_t i = 0; i < actual.re.size(); ++i) {
        auto re = testing_support::sameBits(actual.re[i], expected.re[i]);
        if (!re) return ::testing::AssertionFailure() << "result " << i << " real: " << re.message();
        auto im = testing_support::sameBits(actual.im[i], expected.im[i]);
        if (!im) return ::testing::AssertionFailure() << "result " << i << " imag: " << im.message();
    }
    return ::testing::AssertionSuccess();
}

// The host's live arrays and blocks, to prove that a call leaves nothing behind.
struct LiveCounts {
    std::size_t arrays = minihost::liveArrays(), blocks = minihost::liveBlocks();
    ::testing::AssertionResult unchanged() const {
        const std::size_t a = minihost::liveArrays(), b = minihost::liveBlocks();
        if (a == arrays && b == blocks) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "live arrays " << arrays << " -> " << a
                                             << ", live blocks " << blocks << " -> " << b;
    }
};

// Destroys the results of an outcome; afterwards the outcome holds none.
inline void release(minihost::RecordedOutcome& outcome) {
    for (kaArray*& a : outcome.results) {
        if (a) vhArrayDestroy(a);
        a = nullptr;
    }
}

}  // namespace hardening

#endif
