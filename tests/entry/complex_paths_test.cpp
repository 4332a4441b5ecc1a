// The five arithmetic paths through the host: which one a call takes, the
// scratch blocks it requests and releases, the shapes of Y and ZF, and every
// result bit against the reference kernels.
#include <limits>
#include <random>

#include "arrays.h"
#include "column_kernels.h"
#include "reference_kernels.h"

using namespace testing_support;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values index the operand arrays and follow the order in which call() passes the operands;
// kOperands, the last, is their count.
enum Position { kA, kB, kC, kD, kX, kZI, kOperands };
// Indexes kPathNames, so the two lists must keep the same order.
enum Path { kReal, kState, kInput, kSystem, kAllComplex };
const char* const kPathNames[] = {"real", "complex-state", "complex-input", "complex-system",
                                  "all-complex"};

// The six operands as value lists; im is used where complex is set.
struct Operands {
    // Values lie with the first extent varying fastest, so a channel of X is a contiguous run of
    // dims[kX][0] values.
    std::vector<std::int64_t> dims[kOperands];
    std::vector<double> re[kOperands], im[kOperands];
    bool complex[kOperands] = {};
};

// An extent of zero makes the product zero, however large the others are, so such an operand
// carries no values.
std::size_t elements(const std::vector<std::int64_t>& dims) {
    std::size_t n = 1;
    for (std::int64_t d : dims) n *= static_cast<std::size_t>(d);
    return n;
}

// Integers compare exactly, so a NaN equals itself and -0 differs from +0, neither of which holds
// for a comparison of doubles.
std::vector<std::uint64_t> patterns(const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    for (double v : values) out.push_back(bits(v));
    return out;
}

// The arrays go into the caller's vector because the host is given plain pointers to them, and
// because some tests look at X and ZI again after the call.
Results call(const Operands& op, std::vector<Array>& arrays, std::int32_t outputs = 2) {
    std::vector<const kaArray*> list;
    for (int p = 0; p < kOperands; ++p) {
        arrays.push_back(op.complex[p] ? complexArray(op.dims[p], op.re[p], op.im[p])
                                       : realArray(op.dims[p], op.re[p]));
        list.push_back(arrays.back().get());
    }
    return Results(callModule(outputs, list));
}

// ---------------------------------------------------------------------------
// Reference: each channel through its path's reference kernel.

typedef ComplexPair Cx;

// Outputs and final states of all channels, one channel after another, held as pairs even for the
// real path.
struct Expected {
    std::vector<Cx> y, z;
};

Expected reference(Path path, const Operands& op) {
    // The state count comes from ZI rather than A, as the result's ZF is shaped by it.
    const auto n = static_cast<std::int32_t>(op.dims[kZI][0]);
    const auto samples = static_cast<std::int32_t>(op.dims[kX][0]);
    std::size_t channels = 1;
    // Trailing extents collapse into one channel count: X of 7 x 2 x 2 has 4 channels of 7
    // samples.
    for (std::size_t d = 1; d < op.dims[kX].size(); ++d) channels *= op.dims[kX][d];
    // All operands are also kept as pairs, real ones with +0 imaginary parts. Those zeros take
    // part in the products of the paths that use pairs, which matters once infinities appear.
    std::vector<Cx> pairs[kOperands];
    for (int p = 0; p < kOperands; ++p)
        for (std::size_t i = 0; i < op.re[p].size(); ++i)
            pairs[p].push_back(Cx{op.re[p][i], op.complex[p] ? op.im[p][i] : 0.0});
    auto rows = [&](int p) { return static_cast<std::int32_t>(op.dims[p][0]); };
    auto cols = [&](int p) {
        std::int64_t c = 1;
        for (std::size_t d = 1; d < op.dims[p].size(); ++d) c *= op.dims[p][d];
        return static_cast<std::int32_t>(c);
    };
    // z starts as ZI because the kernels advance the states in place; with no samples it therefore
    // stays ZI.
    Expected e{std::vector<Cx>(samples * channels), pairs[kZI]};
    std::vector<double> y(samples), z;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        // Start of channel ch in each buffer: outputs and inputs step by samples, states by n.
        Cx* yc = e.y.data() + ch * samples;
        Cx* zc = e.z.data() + ch * n;
        const double* xr = op.re[kX].data() + ch * samples;
        const Cx* xc = pairs[kX].data() + ch * samples;
        // Rows and columns of A, B, C and D in turn, then samples and n, the order in which run
        // hands them to a kernel.
        const std::int32_t counts[] = {rows(kA), cols(kA), rows(kB), cols(kB), rows(kC),
                                       cols(kC), rows(kD), cols(kD), samples, n};
        // The kernels differ in element types but not in argument order, so one generic lambda
        // serves all five. system is indexed by kA to kD, which have to stay 0 to 3.
        auto run = [&](auto kernel, auto* yk, auto* zk, auto* system, auto* x) {
            kernel(yk, zk, system[kA], system[kB], system[kC], system[kD], x, counts[0], counts[1],
                   counts[2], counts[3], counts[4], counts[5], counts[6], counts[7], counts[8],
                   counts[9]);
        };
        const double* real[] = {op.re[kA].data(), op.re[kB].data(), op.re[kC].data(),
                                op.re[kD].data()};
        const Cx* complex[] = {pairs[kA].data(), pairs[kB].data(), pairs[kC].data(),
                               pairs[kD].data()};
        switch (path) {
            case kReal: {
                // The real kernel works on plain doubles, so the states are copied out and, with
                // the outputs, widened back to pairs with zero imaginary parts.
                z.clear();
                for (std::int32_t i = 0; i < n; ++i) z.push_back(zc[i].re);
                run(&referenceRealColumn, y.data(), z.data(), real, xr);
                for (std::int32_t k = 0; k < samples; ++k) yc[k] = Cx{y[k], 0.0};
                for (std::int32_t i = 0; i < n; ++i) zc[i] = Cx{z[i], 0.0};
                break;
            }
            // These four write straight into the pairs. They differ in whether the system and the
            // input are passed as doubles or as pairs; outputs and states are pairs in each.
            case kState: run(&referenceComplexStateColumn, yc, zc, real, xr); break;
            case kInput: run(&referenceComplexInputColumn, yc, zc, real, xc); break;
            case kSystem: run(&referenceComplexSystemColumn, yc, zc, complex, xr); break;
            case kAllComplex: run(&referenceAllComplexColumn, yc, zc, complex, xc); break;
        }
    }
    return e;
}

std::vector<double> reOf(const std::vector<Cx>& v) {
    std::vector<double> out;
    for (const Cx& c : v) out.push_back(c.re);
    return out;
}
std::vector<double> imOf(const std::vector<Cx>& v) {
    std::vector<double> out;
    for (const Cx& c : v) out.push_back(c.im);
    return out;
}

// ---------------------------------------------------------------------------
// What the host saw.

std::vector<std::size_t> requestedCounts(const minihost::RecordedOutcome& o) {
    // Kept in the order of the requests, so a comparison checks the sequence of blocks as well as
    // their sizes.
    std::vector<std::size_t> counts;
    for (const minihost::Event& e : o.events)
        if (e.kind == minihost::Event::Calloc) counts.push_back(e.count);
    return counts;
}

// Every block is 16-byte pairs, released in the order of its request, and
// every release comes after Y and ZF (where a slot exists) are stored.
void expectReleasedInOrderAfterResults(const minihost::RecordedOutcome& o) {
    std::vector<const void*> requested, released;
    for (const minihost::Event& e : o.events) {
        if (e.kind == minihost::Event::Calloc) {
            EXPECT_EQ(e.size, 16u);
            // The requests must all come before the first release, so no block is returned and
            // then asked for again within a call.
            EXPECT_TRUE(released.empty()) << "a block was requested after a release";
            requested.push_back(e.subject);
        } else if (e.kind == minihost::Event::Free) {
            released.push_back(e.subject);
            // An event carries the result slots as they were at that moment, so a null one here
            // means a block was released before a result was stored.
            for (const kaArray* slot : e.slots) EXPECT_NE(slot, nullptr) << "released too early";
        }
    }
    // Comparing whole lists catches a missing release, a double one and a changed order at once.
    EXPECT_EQ(released, requested);
    // Nothing may be left for the host to take back when the call succeeds.
    EXPECT_EQ(o.blocksReclaimed, 0u);
}

// The scratch requests of each path, with A n x n, B n x 1, C 1 x n, D 1 x 1
// (system blocks, input block, state block, output block).
std::vector<std::size_t> expectedRequests(Path path, std::size_t n, std::size_t samples,
                                          std::size_t channels) {
    // Counts are in pairs. For n = 2, 3 samples and 5 channels, x is 15 and zi is 10, so the
    // all-complex path expects 4, 2, 2, 1, 15, 10, 15.
    const std::size_t x = samples * channels, zi = n * channels;
    switch (path) {
        case kReal: return {};
        case kState: return {zi, x};
        case kInput: return {x, zi, x};
        case kSystem: return {n * n, n, n, 1, zi, x};
        case kAllComplex: return {n * n, n, n, 1, x, zi, x};
    }
    return {};
}

// ---------------------------------------------------------------------------

// Which operands are complex for each variant of each path.
struct Variant {
    // The path is stated by hand beside the flags, not computed from them, so the table is an
    // independent statement of the choice.
    Path path;
    bool complex[kOperands];
};
// Input, system and all-complex have two rows each, one with few complex operands and one with
// more, as a single complex system operand is enough to leave the real-system paths.
const Variant kVariants[] = {
    {kReal, {false, false, false, false, false, false}},
    {kState, {false, false, false, false, false, true}},
    {kInput, {false, false, false, false, true, false}},
    {kInput, {false, false, false, false, true, true}},
    {kSystem, {false, false, false, true, false, false}},  // only D complex
    {kSystem, {true, true, true, true, false, true}},
    {kAllComplex, {false, true, false, false, true, false}},
    {kAllComplex, {true, true, true, true, true, true}},
};

// Fills a system with n states, one input and one output; X and ZI take the extents the caller
// gives, which must agree with n for the call to succeed.
Operands randomOperands(std::mt19937_64& rng, const Variant& v, std::int64_t n,
                        std::vector<std::int64_t> xDims, std::vector<std::int64_t> ziDims,
                        double specialRate) {
    std::uniform_real_distribution<double> value(-1.0, 1.0), chance(0.0, 1.0);
    const double specials[] = {kInf, -kInf, kNaN, -0.0, 0.0};
    std::uniform_int_distribution<int> pick(0, 4);
    // chance is never below 0, so a rate of 0 yields ordinary values alone; at 0.15 about one
    // value in seven is an infinity, a NaN or a signed zero.
    auto draw = [&] { return chance(rng) < specialRate ? specials[pick(rng)] : value(rng); };
    Operands op;
    op.dims[kA] = {n, n};
    op.dims[kB] = {n, 1};
    op.dims[kC] = {1, n};
    op.dims[kD] = {1, 1};
    op.dims[kX] = std::move(xDims);
    op.dims[kZI] = std::move(ziDims);
    for (int p = 0; p < kOperands; ++p) {
        op.complex[p] = v.complex[p];
        for (std::size_t i = 0; i < elements(op.dims[p]); ++i) {
            op.re[p].push_back(draw());
            // A real operand draws nothing for its imaginary part, so the random sequence depends
            // on the variant's flags.
            op.im[p].push_back(v.complex[p] ? draw() : 0.0);
        }
    }
    return op;
}

// Runs one call and checks it against the reference, bit for bit.
void expectPathMatchesReference(Path path, const Operands& op) {
    std::vector<Array> arrays;
    Results r = call(op, arrays);
    // Has to stop the check here, since the results read below are there only after a successful
    // call.
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    const Expected e = reference(path, op);
    const std::size_t n = op.dims[kZI][0], samples = op.dims[kX][0];
    // Counted from X's trailing extents, because ZI may give its channels either as one extent or
    // as several.
    std::size_t xChannels = 1;
    for (std::size_t d = 1; d < op.dims[kX].size(); ++d) xChannels *= op.dims[kX][d];

    EXPECT_EQ(extents(r[0]), op.dims[kX]);
    EXPECT_TRUE(sameBits(realPart(r[0]), reOf(e.y)));
    EXPECT_TRUE(sameBits(realPart(r[1]), reOf(e.z)));
    // The real path keeps ZI's own extents for ZF. On the complex paths ZF is always n x channels:
    // a ZI of 3 x 2 x 2 comes back as 3 x 4.
    if (path == kReal) {
        EXPECT_FALSE(vhArrayIsComplex(r[0]));
        EXPECT_FALSE(vhArrayIsComplex(r[1]));
        EXPECT_EQ(extents(r[1]), op.dims[kZI]);
    } else {
        // Asserted, as the imaginary parts read next exist only in a complex result.
        ASSERT_TRUE(vhArrayIsComplex(r[0]));
        ASSERT_TRUE(vhArrayIsComplex(r[1]));
        EXPECT_TRUE(sameBits(imagPart(r[0]), imOf(e.y)));
        EXPECT_TRUE(sameBits(imagPart(r[1]), imOf(e.z)));
        EXPECT_EQ(extents(r[1]), (std::vector<std::int64_t>{static_cast<std::int64_t>(n),
                                                            static_cast<std::int64_t>(xChannels)}));
    }
    EXPECT_EQ(requestedCounts(r.outcome), expectedRequests(path, n, samples, xChannels));
    expectReleasedInOrderAfterResults(r.outcome);
    // X and ZI are read, never written, also where they are read in place.
    for (int p : {kX, kZI}) {
        // Compared as bit patterns, so that even an exchanged NaN payload or a lost sign of zero
        // would count as a write.
        EXPECT_EQ(patterns(realPart(arrays[p].get())), patterns(op.re[p]));
        if (op.complex[p]) {
            EXPECT_EQ(patterns(imagPart(arrays[p].get())), patterns(op.im[p]));
        }
    }
}

TEST(ComplexPaths, EveryPathMatchesTheReferenceOnRandomData) {
    std::mt19937_64 rng(20261231);
    for (const Variant& v : kVariants) {
        // Zero states and zero samples are part of the grid, so empty operands pass through the
        // same comparison as full ones.
        for (std::int64_t n : {0, 1, 2, 3, 5, 8}) {
            for (std::int64_t samples : {0, 1, 7}) {
                // One channel, three channels, and four channels spread over two extents.
                const std::vector<std::vector<std::int64_t>> layouts{{1}, {3}, {2, 2}};
                for (const auto& layout : layouts) {
                    std::vector<std::int64_t> xDims{samples}, ziDims{n};
                    std::int64_t channels = 1;
                    for (std::int64_t d : layout) xDims.push_back(d), channels *= d;
                    // ZI as n x channels, or with X's trailing extents.
                    if (layout.size() > 1 && n % 2 == 1) {
                        // Taken for n = 1, 3 and 5 with the 2 x 2 layout, giving for example a ZI
                        // of 3 x 2 x 2; other cases use n x 4. Both forms thus meet each variant.
                        ziDims.insert(ziDims.end(), layout.begin(), layout.end());
                    } else {
                        ziDims.push_back(channels);
                    }
                    SCOPED_TRACE(std::string(kPathNames[v.path]) + " n=" + std::to_string(n) +
                                 " samples=" + std::to_string(samples) + " channels=" +
                                 std::to_string(channels) + " zi dims=" +
                                 std::to_string(ziDims.size()));
                    expectPathMatchesReference(v.path,
                                               randomOperands(rng, v, n, xDims, ziDims, 0));
                }
            }
        }
    }
}

// Infinities, NaN and signed zeros among the values: where they spread is
// decided by which products each path forms.
TEST(ComplexPaths, SpecialValuesSpreadAsTheReferenceSays) {
    std::mt19937_64 rng(7);
    for (const Variant& v : kVariants) {
        for (std::int64_t n : {0, 1, 2, 3}) {
            for (int trial = 0; trial < 8; ++trial) {
                SCOPED_TRACE(std::string(kPathNames[v.path]) + " n=" + std::to_string(n) +
                             " trial=" + std::to_string(trial));
                // A small system, three samples and two channels, so that ordinary values survive
                // beside the special ones and the spread can be told apart.
                expectPathMatchesReference(
                    v.path, randomOperands(rng, v, n, {3, 2}, {n, 2}, 0.15));
            }
        }
    }
}

// ---------------------------------------------------------------------------

// A two-state system with X 3 x 5 and ZI 2 x 5; which operands are complex
// (or carry the flag without an imaginary block) decides the path, seen in
// the blocks requested: A 4, B 2, C 2, D 1, X 15, ZI 10 and Y 15 pairs.
TEST(ComplexPaths, ThePathFollowsWhichOperandsAreComplex) {
    // FlagOnly marks an operand flagged complex whose imaginary block has been taken away; the
    // table expects it to count as real.
    enum OperandKind { Real, Complex, FlagOnly };
    const struct {
        const char* what;
        int kind[kOperands];
        Path path;
    } cases[] = {
        {"all real", {Real, Real, Real, Real, Real, Real}, kReal},
        {"X flag without block", {Real, Real, Real, Real, FlagOnly, Real}, kReal},
        {"D flag without block, ZI complex", {Real, Real, Real, FlagOnly, Real, Complex}, kState},
        {"ZI complex alone", {Real, Real, Real, Real, Real, Complex}, kState},
        {"X complex, ZI real", {Real, Real, Real, Real, Complex, Real}, kInput},
        {"X and ZI complex", {Real, Real, Real, Real, Complex, Complex}, kInput},
        {"X complex, ZI flag without block", {Real, Real, Real, Real, Complex, FlagOnly}, kInput},
        {"only D complex", {Real, Real, Real, Complex, Real, Real}, kSystem},
        {"only A complex, ZI complex", {Complex, Real, Real, Real, Real, Complex}, kSystem},
        {"C and X complex", {Real, Real, Complex, Real, Complex, Real}, kAllComplex},
        {"everything complex", {Complex, Complex, Complex, Complex, Complex, Complex}, kAllComplex},
    };
    const std::vector<std::int64_t> dims[kOperands] = {{2, 2}, {2, 1}, {1, 2},
                                                        {1, 1}, {3, 5}, {2, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Array> arrays;
        std::vector<const kaArray*> list;
        for (int p = 0; p < kOperands; ++p) {
            const std::size_t count = elements(dims[p]);
            // The values are the same everywhere, as this test is about the choice of path and not
            // about results.
            std::vector<double> values(count, 0.25), imag(count, 0.5);
            arrays.push_back(c.kind[p] == Real ? realArray(dims[p], values)
                                            : complexArray(dims[p], values, imag));
            // The array is first built as a complex one and then loses its block, which leaves the
            // flag behind.
            if (c.kind[p] == FlagOnly) vhArrayDropImagBlock(arrays.back().get());
            list.push_back(arrays.back().get());
        }
        Results r(callModule(2, list));
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        // The lists differ between paths, so they identify the one taken: nothing for real, 10, 15
        // for state, 15, 10, 15 for input, and the system paths put 4, 2, 2, 1 in front of the
        // last two.
        EXPECT_EQ(requestedCounts(r.outcome), expectedRequests(c.path, 2, 3, 5));
        // The results' type follows the path and not the flags: an X with a flag but no block
        // still gives a real Y.
        EXPECT_EQ(vhArrayIsComplex(r[0]) != 0, c.path != kReal);
        EXPECT_EQ(vhArrayIsComplex(r[1]) != 0, c.path != kReal);
        expectReleasedInOrderAfterResults(r.outcome);
    }
}

// One operand set per complex path: a one-state system, the given X and ZI.
Operands oneState(const Variant& v, std::vector<std::int64_t> xDims,
                  std::vector<std::int64_t> ziDims, std::vector<double> zi) {
    // X is all ones, and the imaginary parts are -1 wherever an operand is complex. zi must hold
    // as many values as ziDims multiply to.
    Operands op;
    op.dims[kA] = op.dims[kB] = op.dims[kC] = op.dims[kD] = {1, 1};
    op.re[kA] = {0.5}, op.re[kB] = {1}, op.re[kC] = {1}, op.re[kD] = {2};
    op.dims[kX] = std::move(xDims);
    op.dims[kZI] = std::move(ziDims);
    op.re[kX] = std::vector<double>(elements(op.dims[kX]), 1.0);
    op.re[kZI] = std::move(zi);
    for (int p = 0; p < kOperands; ++p) {
        op.complex[p] = v.complex[p];
        // Filled for real operands too, where call() and reference() ignore it because the flag is
        // off.
        op.im[p] = std::vector<double>(op.re[p].size(), -1.0);
    }
    return op;
}

// One row per complex path, for the tests about shapes, blocks and errors; the real path is left
// out because it requests no blocks.
const Variant kComplexPaths[] = {
    {kState, {false, false, false, false, false, true}},
    {kInput, {false, false, false, false, true, false}},
    {kSystem, {false, false, false, true, false, false}},
    {kAllComplex, {false, false, false, true, true, true}},
};

TEST(ComplexPaths, NoColumnsRunNoCheckButStillRequestAndReleaseTheBlocks) {
    for (const Variant& v : kComplexPaths) {
        SCOPED_TRACE(kPathNames[v.path]);
        // The last extent of X is zero, so there is no channel to run. ZI's five rows don't fit a
        // one-state system either, and that too goes unreported.
        Operands op = oneState(v, {4, 3, 0}, {5, 0}, {});
        // Shapes that every check would reject: A 2 x 3, D 1 x 2.
        op.dims[kA] = {2, 3}, op.re[kA] = op.im[kA] = std::vector<double>(6, 1);
        op.dims[kD] = {1, 2}, op.re[kD] = op.im[kD] = {1, 1};
        std::vector<Array> arrays;
        Results r = call(op, arrays);
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        EXPECT_EQ(extents(r[0]), (std::vector<std::int64_t>{4, 3, 0}));
        EXPECT_EQ(extents(r[1]), (std::vector<std::int64_t>{5, 0}));
        EXPECT_TRUE(vhArrayIsComplex(r[0]));
        EXPECT_TRUE(vhArrayIsComplex(r[1]));
        // With no channels the input, state and output blocks have a count of zero, yet each is
        // still requested and released.
        std::vector<std::size_t> requests = expectedRequests(v.path, 0, 0, 0);
        if (v.path == kSystem || v.path == kAllComplex) {
            // The system blocks follow the operands' actual sizes, not the state count: 6 for the
            // 2 x 3 A, 1 each for B and C, 2 for the 1 x 2 D.
            requests[0] = 6, requests[1] = 1, requests[2] = 1, requests[3] = 2;  // in full
        }
        EXPECT_EQ(requestedCounts(r.outcome), requests);
        expectReleasedInOrderAfterResults(r.outcome);
    }
}

TEST(ComplexPaths, NoRowsRunTheChecksAndReturnZiAsZf) {
    for (const Variant& v : kComplexPaths) {
        SCOPED_TRACE(kPathNames[v.path]);
        // Three channels without samples; the -0 among the states shows whether they are copied or
        // pass through arithmetic, where adding +0 would turn it into +0.
        Operands ok = oneState(v, {0, 3}, {1, 3}, {4, -0.0, 6});
        std::vector<Array> arrays;
        Results r = call(ok, arrays);
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        EXPECT_EQ(extents(r[0]), (std::vector<std::int64_t>{0, 3}));
        EXPECT_EQ(extents(r[1]), (std::vector<std::int64_t>{1, 3}));
        EXPECT_TRUE(sameBits(realPart(r[1]), {4, -0.0, 6}));
        // On the paths where ZI is real, ZF is complex all the same and its imaginary parts are
        // +0.
        const double im = ok.complex[kZI] ? -1.0 : 0.0;
        EXPECT_TRUE(sameBits(imagPart(r[1]), {im, im, im}));
        expectReleasedInOrderAfterResults(r.outcome);

        // Two initial states against a one-state A: the first column reports
        // it; no result is stored and no block released, the host reclaims them.
        Operands bad = oneState(v, {0, 3}, {2, 3}, {1, 2, 3, 4, 5, 6});
        std::vector<Array> badArrays;
        Results failed = call(bad, badArrays);
        ASSERT_TRUE(failed.outcome.failed);
        EXPECT_EQ(failed.outcome.identifier, "vantor:dorvane:VokErr");
        EXPECT_EQ(failed.outcome.message,
                  "pilquay: length(zi) must be equal to the number of columns of A.");
        // The report is the last thing the host sees, so no release follows it, and the empty
        // slots show that it came before any result was stored.
        const minihost::Event& report = failed.outcome.events.back();
        EXPECT_EQ(report.kind, minihost::Event::ErrorReport);
        for (const kaArray* slot : report.slots) EXPECT_EQ(slot, nullptr);
        const std::size_t requested = requestedCounts(failed.outcome).size();
        // The error leaves the call without its own releases, so the host's count must equal the
        // number of requests.
        EXPECT_EQ(failed.outcome.blocksReclaimed, requested);
        EXPECT_EQ(failed.outcome.arraysReclaimed, 0u);
    }
}

// Without samples a column changes nothing, so only the first one runs: a
// call with 2^31 - 1 empty channels finishes (it once took 2^31 kernel
// calls), with the results it always had, and a bad shape is still reported.
TEST(ComplexPaths, NoSamplesInManyChannelsRunTheFirstColumnOnly) {
    // X is 0 x (2^31 - 1): it has no elements, so neither the test nor the host needs memory in
    // proportion to the channels.
    const std::int64_t channels = INT32_MAX;
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(kPathNames[v.path]);
        Operands op = oneState(v, {0, channels}, {0, channels}, {});
        // The zero-state system: A 0 x 0, B 0 x 1, C 1 x 0, with D still 1 x 1. These shapes fit
        // the empty ZI, so the first column's checks pass.
        op.dims[kA] = {0, 0}, op.dims[kB] = {0, 1}, op.dims[kC] = {1, 0};
        op.re[kA] = op.im[kA] = op.re[kB] = op.im[kB] = op.re[kC] = op.im[kC] = {};
        std::vector<Array> arrays;
        Results r = call(op, arrays);
        ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
        EXPECT_EQ(extents(r[0]), (std::vector<std::int64_t>{0, channels}));
        EXPECT_EQ(extents(r[1]), (std::vector<std::int64_t>{0, channels}));
        EXPECT_EQ(vhArrayIsComplex(r[0]), v.path != kReal);
        if (v.path != kReal) expectReleasedInOrderAfterResults(r.outcome);

        // Two values in D break a rule that the first column checks, so running just that column
        // is enough to report it.
        op.dims[kD] = {1, 2}, op.re[kD] = op.im[kD] = {1, 1};
        std::vector<Array> badArrays;
        Results failed = call(op, badArrays);
        ASSERT_TRUE(failed.outcome.failed);
        EXPECT_EQ(failed.outcome.identifier, "vantor:dorvane:VokErr");
        EXPECT_EQ(failed.outcome.message, "pilquay: D must be one-dimensional.");
    }
}

TEST(ComplexPaths, FewerOutputsStoreYAloneAndStillReleaseEveryBlock) {
    for (const Variant& v : kComplexPaths) {
        for (std::int32_t outputs : {0, 1}) {
            SCOPED_TRACE(std::string(kPathNames[v.path]) + " outputs=" + std::to_string(outputs));
            Operands op = oneState(v, {2, 2}, {1, 2}, {1, 3});
            std::vector<Array> arrays;
            Results r = call(op, arrays, outputs);
            ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
            // Asking for no outputs stores one result, just as asking for one does, so Y is
            // returned in both cases.
            ASSERT_EQ(r.outcome.results.size(), 1u);
            const Expected e = reference(v.path, op);
            EXPECT_TRUE(sameBits(realPart(r[0]), reOf(e.y)));
            EXPECT_TRUE(sameBits(imagPart(r[0]), imOf(e.y)));
            expectReleasedInOrderAfterResults(r.outcome);
            EXPECT_EQ(r.outcome.arraysReclaimed, 1u);  // ZF, which had no slot
        }
    }
}

// A complex system whose D is real multiplies D's +0 imaginary part by an
// infinite sample: the output's imaginary part is NaN on both system paths,
// with and without states.
TEST(ComplexPaths, RealDInAComplexSystemSpreadsAnInfiniteSample) {
    // C alone makes the system complex while D stays real. The second variant adds a complex X,
    // which leads to the all-complex path.
    for (const Variant& v : {Variant{kSystem, {false, false, true, false, false, false}},
                             Variant{kAllComplex, {false, false, true, false, true, false}}}) {
        for (std::int64_t n : {0, 1}) {
            SCOPED_TRACE(std::string(kPathNames[v.path]) + " n=" + std::to_string(n));
            Operands op = oneState(v, {1, 1}, {n, 1}, std::vector<double>(n, 1.0));
            // The sample is infinity with a zero imaginary part. D = 2 + 0i gives a real part of 2
            // * inf = inf, while the imaginary part contains 0 * inf, which is NaN.
            op.re[kX] = {kInf}, op.im[kX] = {0.0};
            // Without states the C and state terms vanish, so the NaN can come from D's product
            // alone; with n = 1 those terms are finite and cannot hide it.
            if (n == 0) {
                op.dims[kA] = {0, 0}, op.dims[kB] = {0, 1}, op.dims[kC] = {1, 0};
                op.re[kA] = op.im[kA] = op.re[kB] = op.im[kB] = op.re[kC] = op.im[kC] = {};
            }
            std::vector<Array> arrays;
            Results r = call(op, arrays);
            ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
            EXPECT_TRUE(sameBits(realPart(r[0]), {kInf}));
            EXPECT_TRUE(sameBits(imagPart(r[0]), {kNaN}));
        }
    }
}

}  // namespace
