// Conversions between the host's split complex storage and interleaved
// scratch blocks: bit-for-bit copies, counts as given, results always complex.
#include <limits>

#include "arrays.h"
#include "entry/marshalling.h"

using namespace testing_support;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
// Quiet and signalling NaNs with payloads of their own, and both signs.
const double kQuietNaN = fromBits(0x7ff8000000001234);
// With the quiet bit clear, the payload must be non-zero or the pattern would be an infinity.
// Arithmetic on this value would set the quiet bit, so a conversion that computes instead of
// copying shows up in the comparison.
const double kSignallingNaN = fromBits(0x7ff0000000000abc);
const double kNegativeNaN = fromBits(0xfff800000000beef);

// Element i lands at 2i (real) and 2i + 1 (imaginary). A count of 0 never touches the block.
std::vector<double> flat(const ComplexPair* block, std::size_t count) {
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(block[i].re);
        out.push_back(block[i].im);
    }
    return out;
}

// Bit patterns, so that a copied NaN must keep its payload.
std::vector<std::uint64_t> patterns(const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    // Comparing the doubles themselves would not do: a NaN is unequal even to itself, and -0.0
    // equals 0.0.
    for (double v : values) out.push_back(bits(v));
    return out;
}

template <typename Body>
minihost::RecordedOutcome inRequest(Body body) {
    // The body ignores the result slots and hands its findings out through captured references, so
    // the tests check them once the outcome is back.
    return minihost::recordRequest(1, [&](kaArray**) { body(); });
}

// Y as a complex path builds it when it fills Y at once: a complex array of
// the extents, then every element it holds from the block.
kaArray* arrayFrom(const ComplexPair* block, std::int32_t dimensions,
                   const std::int32_t* extents) {
    kaArray* array = createComplexArray(dimensions, extents);
    // The count comes from the new array, so the block must hold at least the product of the
    // extents in pairs; extents 4, 0, 2 need none.
    splitInto(array, block, static_cast<std::int64_t>(kaGetNumberOfElements(array)));
    return array;
}

TEST(Marshalling, SpecialValuesSurviveTheRoundTripBitForBit) {
    const std::vector<double> re{-0.0, kInf, kQuietNaN, kSignallingNaN, 1.5, kNegativeNaN};
    const std::vector<double> im{kSignallingNaN, -0.0, -kInf, kNegativeNaN, 0.0, kQuietNaN};
    Array X = complexArray({2, 3}, re, im);
    std::vector<double> interleaved, backRe, backIm, matrixRe, matrixIm;
    std::vector<std::int64_t> arrayExtents, matrixExtents;
    minihost::RecordedOutcome o = inRequest([&] {
        ComplexPair* block = toInterleaved(X.get(), 2, 3);
        interleaved = flat(block, 6);
        kaArray* array = arrayFrom(block, 2, kaGetDimensions(X.get()));
        // The extents are swapped on purpose: 3 x 2 holds the same six elements in the same
        // storage order, so both arrays must give back re and im unchanged and differ only in
        // their extents.
        kaArray* matrix = interleavedToMatrix(block, 3, 2);
        backRe = realPart(array), backIm = imagPart(array);
        matrixRe = realPart(matrix), matrixIm = imagPart(matrix);
        arrayExtents = extents(array), matrixExtents = extents(matrix);
        kaFree(block);
    });
    ASSERT_FALSE(o.failed) << o.message;
    std::vector<double> expected;
    // Pairs in storage order: -0.0 with the signalling NaN, then infinity with -0.0, and so on to
    // the negative NaN with the quiet one.
    for (int i = 0; i < 6; ++i) expected.push_back(re[i]), expected.push_back(im[i]);
    EXPECT_EQ(patterns(interleaved), patterns(expected));
    EXPECT_EQ(patterns(backRe), patterns(re));
    EXPECT_EQ(patterns(backIm), patterns(im));
    EXPECT_EQ(patterns(matrixRe), patterns(re));
    EXPECT_EQ(patterns(matrixIm), patterns(im));
    EXPECT_EQ(arrayExtents, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(matrixExtents, (std::vector<std::int64_t>{3, 2}));
}

// The copies go two elements at a time: an odd count's last element, and a
// block's last pair, take the way of their own.
TEST(Marshalling, OddCountsCopyTheirLastElementBitForBit) {
    // Three elements are one step of two and one left over: the negative NaN with imaginary part
    // -0.0, so a NaN payload and a zero's sign both depend on the odd element's path.
    const std::vector<double> re{kSignallingNaN, -0.0, kNegativeNaN};
    const std::vector<double> im{-kInf, kQuietNaN, -0.0};
    Array X = complexArray({3, 1}, re, im);
    std::vector<double> interleaved, backRe, backIm;
    minihost::RecordedOutcome o = inRequest([&] {
        ComplexPair* block = toInterleaved(X.get(), 3, 1);
        interleaved = flat(block, 3);
        kaArray* matrix = interleavedToMatrix(block, 1, 3);
        backRe = realPart(matrix), backIm = imagPart(matrix);
        kaFree(block);
    });
    ASSERT_FALSE(o.failed) << o.message;
    EXPECT_EQ(patterns(interleaved),
              patterns({re[0], im[0], re[1], im[1], re[2], im[2]}));
    EXPECT_EQ(patterns(backRe), patterns(re));
    EXPECT_EQ(patterns(backIm), patterns(im));
}

TEST(Marshalling, RealAndFlagOnlyArraysGetPositiveZeroImaginaryParts) {
    Array real = realArray({1, 3}, {-0.0, kInf, kQuietNaN});
    // The imaginary values 7, 8, 9 are there to be dropped; if any were still read, it would
    // appear in the block instead of +0.
    Array flagOnly = complexArray({1, 3}, {-0.0, kInf, kQuietNaN}, {7, 8, 9});
    vhArrayDropImagBlock(flagOnly.get());
    for (const kaArray* array : {real.get(), flagOnly.get()}) {
        std::vector<double> interleaved;
        minihost::RecordedOutcome o = inRequest([&] {
            ComplexPair* block = toInterleaved(array, 1, 3);
            interleaved = flat(block, 3);
            kaFree(block);
        });
        ASSERT_FALSE(o.failed) << o.message;
        // The real parts keep their own bits, -0.0 included, while each imaginary part must be
        // +0.0; a -0.0 there differs in its sign bit and fails.
        EXPECT_EQ(patterns(interleaved),
                  patterns({-0.0, 0.0, kInf, 0.0, kQuietNaN, 0.0}));
    }
}

// The count is the caller's rows * cols, not the array's size; the block is
// requested from the host with that count and 16-byte elements, also when
// it is 0.
TEST(Marshalling, CopiesExactlyTheCountItIsGiven) {
    Array X = complexArray({3, 2}, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6});
    // X has six elements. The pair 2, 2 asks for four of them, the other two pairs for none, one
    // with no columns and one with no rows.
    for (auto [rows, cols] : {std::pair{2, 2}, {3, 0}, {0, 2}}) {
        std::vector<double> interleaved;
        // The init-captures are needed because a C++17 lambda may not capture structured bindings
        // by name.
        minihost::RecordedOutcome o = inRequest([&, rows = rows, cols = cols] {
            ComplexPair* block = toInterleaved(X.get(), rows, cols);
            interleaved = flat(block, static_cast<std::size_t>(rows * cols));
            kaFree(block);
        });
        ASSERT_FALSE(o.failed) << o.message;
        // One request and one release, with no other recorded host event between them; this holds
        // for a count of 0 as well.
        ASSERT_EQ(o.events.size(), 2u);
        EXPECT_EQ(o.events[0].kind, minihost::Event::Calloc);
        EXPECT_EQ(o.events[0].count, static_cast<std::size_t>(rows * cols));
        EXPECT_EQ(o.events[0].size, 16u);
        EXPECT_EQ(o.events[1].kind, minihost::Event::Free);
        std::vector<double> expected;
        // The first elements in storage order, not a 2 x 2 corner of X: for a count of 4 this
        // gives 1, -1, 2, -2, 3, -3, 4, -4.
        for (int i = 0; i < rows * cols; ++i) expected.push_back(i + 1), expected.push_back(-i - 1);
        EXPECT_TRUE(sameBits(interleaved, expected));
    }
}

TEST(Marshalling, EmptyAndAllZeroBlocksStillBuildComplexArrays) {
    const std::int32_t empty3d[] = {4, 0, 2}, row[] = {1, 2};
    struct Built {
        std::vector<std::int64_t> extents;
        bool complex;
        std::vector<double> re, im;
    };
    std::vector<Built> built;
    minihost::RecordedOutcome o = inRequest([&] {
        // Used as delivered, without being filled: the two pairs are expected to read as zeros.
        ComplexPair* zeros = requestScratchBlock(2, 1);
        ComplexPair* none = requestScratchBlock(0, 0);
        // A braced list is evaluated left to right, so this order fixes the indices in built: 0 to
        // 2 are the empty shapes, 3 and 4 come from the zero block. The shapes below must keep the
        // same order.
        for (kaArray* a : {arrayFrom(none, 3, empty3d), interleavedToMatrix(none, 5, 0),
                           interleavedToMatrix(none, 0, 3), interleavedToMatrix(zeros, 2, 1),
                           arrayFrom(zeros, 2, row)}) {
            built.push_back({extents(a), vhArrayIsComplex(a) != 0, realPart(a), imagPart(a)});
        }
        kaFree(zeros);
        kaFree(none);
    });
    ASSERT_FALSE(o.failed) << o.message;
    const std::vector<std::vector<std::int64_t>> shapes{{4, 0, 2}, {5, 0}, {0, 3}, {2, 1}, {1, 2}};
    ASSERT_EQ(built.size(), shapes.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built[i].extents, shapes[i]);
        // Zero or absent imaginary values must not turn the result into a real array.
        EXPECT_TRUE(built[i].complex);
    }
    EXPECT_TRUE(sameBits(built[3].im, {0.0, 0.0}));
    EXPECT_TRUE(sameBits(built[4].re, {0.0, 0.0}));
}

}  // namespace
