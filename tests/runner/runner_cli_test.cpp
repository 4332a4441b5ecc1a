// The built vokhost binary, end to end: operands from .npy files and
// literals, results compared bit for bit with the same call made in process,
// the text display, and every exit status with the files it leaves.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arrays.h"
#include "cli_support.h"
#include "minihost/runner/npy.h"

using namespace cli;
using namespace testing_support;
using npyio::Kind;

namespace {

// The identifier printed in parentheses after "error" for most of the module's refusals below; one
// case in ModuleErrorsExitWithStatusOneAndLeaveNoResultFile expects a different one.
const char* const kEntryId = "quensel:dorvane:VokErr";

// Writes values given in column-major order as a .npy file in either order.
std::string writeReal(const TempDir& dir, const std::string& name, const std::vector<std::int64_t>& shape,
                      const std::vector<double>& columnMajor, bool fortran) {
    // Starts as a plain copy, which is already right for Fortran order and for fewer than two
    // dimensions, where both orders agree.
    std::vector<double> data = columnMajor;
    if (!fortran && shape.size() >= 2) {
        // Element with Fortran index f has C index c; walk all indices.
        std::vector<std::int64_t> index(shape.size(), 0);
        // index is the position of element f, counted with the first dimension running fastest.
        // With a zero extent there are no values and the loop does not run.
        for (std::size_t f = 0; f < columnMajor.size(); ++f) {
            std::size_t c = 0;
            // Builds the row-major offset one dimension at a time. For shape {2, 3}, f = 1 is
            // index {1, 0}, so c goes 0, 1, 1 * 3 + 0 = 3 and the value lands in data[3].
            for (std::size_t d = 0; d < shape.size(); ++d) c = c * static_cast<std::size_t>(shape[d]) + static_cast<std::size_t>(index[d]);
            data[c] = columnMajor[f];
            // Counts up like an odometer: an index that reaches its extent returns to 0 and
            // carries into the next dimension. For {2, 3}, {1, 0} becomes {0, 1}. After the last
            // element all of them are back at 0.
            for (std::size_t d = 0; d < shape.size() && ++index[d] == shape[d]; ++d) index[d] = 0;
        }
    }
    npyio::writeFile(dir / name, {Kind::Float, 8}, fortran, shape, data.data(), data.size() * 8);
    // The path is returned so that a call can stand directly in an argument list, where the file
    // is written just before the runner is started.
    return dir / name;
}

std::string writeComplex(const TempDir& dir, const std::string& name, const std::vector<std::int64_t>& shape,
                         const std::vector<double>& re, const std::vector<double>& im) {
    // A .npy complex element is its real part followed by its imaginary part, so the two lists are
    // interleaved. im must be at least as long as re, and the values stay in column-major order
    // because the file is marked as Fortran order.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < re.size(); ++i) pairs.insert(pairs.end(), {re[i], im[i]});
    npyio::writeFile(dir / name, {Kind::Complex, 16}, true, shape, pairs.data(), pairs.size() * 8);
    return dir / name;
}

// A result file must hold exactly the expected host array: Fortran order,
// <f8 or <c16, the array's own extents, every bit of every part.
void expectFileHolds(const std::string& path, const kaArray* expected) {
    // Adds the path to each failure below, since most tests check two files in a row.
    SCOPED_TRACE(path);
    const npyio::Array a = npyio::readFile(path);
    // The expected array decides the type: the file must be complex exactly when the in-process
    // result is.
    const bool complex = vhArrayIsComplex(expected) != 0;
    EXPECT_TRUE(a.fortranOrder);
    EXPECT_EQ(a.dtype.descr(), complex ? "<c16" : "<f8");
    EXPECT_EQ(a.shape, extents(expected));
    // The file's data is raw bytes, so it is copied into doubles before comparing. An empty result
    // skips the memcpy, as either pointer may then be null.
    std::vector<double> values(a.data.size() / 8);
    if (!a.data.empty()) std::memcpy(values.data(), a.data.data(), a.data.size());
    if (!complex) {
        // Comparing with == would accept 0.0 for -0.0 and reject a NaN that equals its counterpart
        // bit for bit.
        EXPECT_TRUE(sameBits(values, realPart(expected)));
        return;
    }
    // Undoes the interleaving, so each part can be compared with the host array's separate real
    // and imaginary parts.
    std::vector<double> re, im;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        re.push_back(values[i]);
        im.push_back(values[i + 1]);
    }
    EXPECT_TRUE(sameBits(re, realPart(expected)));
    EXPECT_TRUE(sameBits(im, imagPart(expected)));
}

// The same call made in process, through the host.
Results inProcess(const std::vector<const Array*>& operands) {
    // Only pointers are collected, so the operands must stay alive during the call. Two results
    // are asked for, and callers read Y as [0] and ZF as [1].
    std::vector<const kaArray*> list;
    for (const Array* a : operands) list.push_back(a->get());
    return Results(callModule(2, list));
}

// Column by column, so kA is the matrix [0.5 0.125; -0.25 0.75]. Together they make a system with
// two states, one input and one output, used by the next two tests.
const std::vector<double> kA = {0.5, -0.25, 0.125, 0.75}, kB = {1, -2}, kC = {0.3, -0.7}, kD = {2};

TEST(RunnerCli, RealOperandsInBothOrdersGiveTheInProcessResults) {
    // X holds 4 samples of 3 channels, and ZI has 2 states for each of the 3. The extreme values
    // and negative zeros would reveal a conversion that is not exact.
    const std::vector<double> x = {1, -0.0, 2.5, 1e300, 3, -4, 0.1, 7, 5e-324, 6, -1, 2};
    const std::vector<double> zi = {1, -1, 0.5, 0.25, -0.0, 3};
    Array A = realArray({2, 2}, kA), B = realArray({2, 1}, kB), C = realArray({1, 2}, kC),
          D = realArray({1, 1}, kD), X = realArray({4, 3}, x), ZI = realArray({2, 3}, zi);
    // One reference serves both passes of the loop: the storage order of the files must not change
    // a single bit of the results.
    Results expected = inProcess({&A, &B, &C, &D, &X, &ZI});
    ASSERT_FALSE(expected.outcome.failed) << expected.outcome.message;
    for (bool fortran : {false, true}) {
        TempDir dir;
        // Operands are positional: after the module come A, B, C, D, X and ZI. The first -o takes
        // Y and the second ZF.
        const std::vector<std::string> args = {
            PILQUAY_MODULE_PATH,
            writeReal(dir, "A.npy", {2, 2}, kA, fortran),
            writeReal(dir, "B.npy", {2}, kB, fortran),  // (n,) gives n x 1
            writeReal(dir, "C.npy", {1, 2}, kC, fortran),
            writeReal(dir, "D.npy", {}, kD, fortran),  // () gives 1 x 1
            writeReal(dir, "X.npy", {4, 3}, x, fortran),
            writeReal(dir, "ZI.npy", {2, 3}, zi, fortran),
            "-o", dir / "Y.npy", "-o", dir / "ZF.npy"};
        const Exit run = vokhost(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // With results going to files, a successful run prints nothing on either stream.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        expectFileHolds(dir / "Y.npy", expected[0]);
        expectFileHolds(dir / "ZF.npy", expected[1]);
    }
}

TEST(RunnerCli, ComplexAndNDimensionalOperandsGiveTheInProcessResults) {
    TempDir dir;
    // A complex system on complex data; X has three dimensions, 3 x (2*2).
    const std::vector<double> xr = {1, 2, 3, -1, -2, -3, 0.5, 0, -0.0, 4, 5, 6};
    const std::vector<double> xi = {0, 1, -0.0, 2, 0, 0, 1, 1, 1, -1, -1, -1};
    const std::vector<double> zr = {1, 0, 0, 1, 2, 2, -1, 0}, zim = {0, 1, 1, 0, 0, -0.0, 3, 3};
    // X's trailing dimensions count as 2 * 2 = 4 channels, hence the 4 columns of ZI. A, B and D
    // stay real beside complex C, X and ZI, so both kinds meet in one call.
    Array A = realArray({2, 2}, kA), B = realArray({2, 1}, kB), C = complexArray({1, 2}, kC, {1, -1}),
          D = realArray({1, 1}, kD), X = complexArray({3, 2, 2}, xr, xi), ZI = complexArray({2, 4}, zr, zim);
    Results expected = inProcess({&A, &B, &C, &D, &X, &ZI});
    ASSERT_FALSE(expected.outcome.failed) << expected.outcome.message;
    // D is given as the literal 2, the same value as kD, so files and literals are mixed in one
    // call as well.
    const Exit run = vokhost({PILQUAY_MODULE_PATH, writeReal(dir, "A.npy", {2, 2}, kA, false),
                             writeReal(dir, "B.npy", {2, 1}, kB, false),
                             writeComplex(dir, "C.npy", {1, 2}, kC, {1, -1}), "2",
                             writeComplex(dir, "X.npy", {3, 2, 2}, xr, xi),
                             writeComplex(dir, "ZI.npy", {2, 4}, zr, zim), "-o", dir / "Y.npy", "-o",
                             dir / "ZF.npy"});
    ASSERT_EQ(run.status, 0) << run.err;
    expectFileHolds(dir / "Y.npy", expected[0]);
    expectFileHolds(dir / "ZF.npy", expected[1]);

    // Real data through three dimensions: Y keeps X's extents.
    Array Xr = realArray({3, 2, 2}, xr), ZIr = realArray({2, 4}, zr);
    // C is still the complex one from above; only X and ZI lose their imaginary parts.
    Results real = inProcess({&A, &B, &C, &D, &Xr, &ZIr});
    ASSERT_FALSE(real.outcome.failed);
    // Reuses the system files the first run wrote. Xr is stored in C order and ZIr in Fortran
    // order, so the order has to be taken from each file and not once for the call. Only Y is
    // saved here.
    const Exit r = vokhost({PILQUAY_MODULE_PATH, dir / "A.npy", dir / "B.npy", dir / "C.npy", "2",
                           writeReal(dir, "Xr.npy", {3, 2, 2}, xr, false),
                           writeReal(dir, "ZIr.npy", {2, 4}, zr, true), "-o", dir / "Yr.npy"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectFileHolds(dir / "Yr.npy", real[0]);
}

TEST(RunnerCli, ZeroExtentsPassThroughTheRunner) {
    TempDir dir;
    // A system with a single state, so ZI always has one row and as many columns as X has
    // channels.
    const std::vector<std::string> system = {PILQUAY_MODULE_PATH, "0.5", "1", "1", "2"};
    // No samples: ZF equals ZI. No channels: nothing is filtered at all.
    const struct {
        // In the last case the trailing extents multiply to 0 * 3 = 0 channels, so ZI is 1 x 0
        // there too.
        std::vector<std::int64_t> x, zi;
    } cases[] = {{{0, 3}, {1, 3}}, {{5, 0}, {1, 0}}, {{0, 0}, {1, 0}}, {{2, 0, 3}, {1, 0}}};
    for (const auto& c : cases) {
        // Nonzero states, so that the case without samples can tell a ZF copied from ZI from one
        // merely filled with zeros.
        std::vector<double> zi(static_cast<std::size_t>(c.zi[0] * c.zi[1]), 1.5);
        Array A = scalar(0.5), B = scalar(1), C = scalar(1), D = scalar(2);
        Array X = realArray(c.x, {}), ZI = realArray(c.zi, zi);
        Results expected = inProcess({&A, &B, &C, &D, &X, &ZI});
        ASSERT_FALSE(expected.outcome.failed);
        // Each X has a zero extent and so no values at all, whatever its other extents say.
        const Exit run = vokhost(cat(system, {writeReal(dir, "X.npy", c.x, {}, false),
                                             writeReal(dir, "ZI.npy", c.zi, zi, false), "-o",
                                             dir / "Y.npy", "-o", dir / "ZF.npy"}));
        ASSERT_EQ(run.status, 0) << run.err;
        expectFileHolds(dir / "Y.npy", expected[0]);
        expectFileHolds(dir / "ZF.npy", expected[1]);
    }
    // Beside an extent above 2^31 the body is empty and the file valid: the
    // runner hands the operand over and the module's own survey answers.
    const Exit big = vokhost(cat(system, {writeReal(dir, "Xbig.npy", {0, 3000000000LL}, {}, false),
                                         writeReal(dir, "ZIbig.npy", {0, 3000000000LL}, {}, true)}));
    // Status 1 means the module refused the call; a refusal by the runner would give 2. That
    // difference shows the operand got through.
    EXPECT_EQ(big.status, 1) << big.err;
    EXPECT_EQ(big.err.rfind(std::string("error (") + kEntryId + "): ", 0), 0u) << big.err;
}

TEST(RunnerCli, LiteralsBecomeTheOperandsTheyWrite) {
    const double inf = std::numeric_limits<double>::infinity();
    // x and zi are the texts passed on the command line; dims, re and im are what X has to become,
    // in column-major order. "[1 2; 3 4]" lists rows and so gives 1, 3, 2, 4. In "[1+2i -3; 4
    // -5i]" a sign after a space starts a new element, which makes the matrix 2 x 2.
    const struct {
        const char* x;
        const char* zi;
        std::vector<std::int64_t> dims;
        std::vector<double> re, im;  // im empty for a real X
    } cases[] = {
        {"2", "1", {1, 1}, {2}, {}},
        {"-0", "-1", {1, 1}, {-0.0}, {}},
        {"-Inf", "0", {1, 1}, {-inf}, {}},
        {"Inf", "0", {1, 1}, {inf}, {}},
        {"NaN", "0", {1, 1}, {std::numeric_limits<double>::quiet_NaN()}, {}},
        {"[1 2; 3 4]", "[0 -1]", {2, 2}, {1, 3, 2, 4}, {}},
        {"[1, -2]", "[0, 0]", {1, 2}, {1, -2}, {}},
        {"[]", "[]", {0, 0}, {}, {}},
        {"1+2i", "0", {1, 1}, {1}, {2}},
        {"3i", "0", {1, 1}, {0}, {3}},
        {"[1+2i -3; 4 -5i]", "[1 1]", {2, 2}, {1, 4, -3, 0}, {2, 0, 0, -5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        TempDir dir;
        Array A = scalar(0.5), B = scalar(1), C = scalar(1), D = scalar(2);
        Array X = c.im.empty() ? realArray(c.dims, c.re) : complexArray(c.dims, c.re, c.im);
        // Held as a std::string so that == below compares the text and not two pointers.
        std::string zi = c.zi;
        // ZI is spelled out by hand for the matrix literals of the table and read with strtod
        // otherwise, so the expected value does not depend on the runner's own parser. A new
        // matrix literal in the table needs its own branch here.
        Array ZI = zi == "[]" ? realArray({0, 0}, {})
                   : zi == "[0 -1]" ? realArray({1, 2}, {0, -1})
                   : zi == "[0, 0]" ? realArray({1, 2}, {0, 0})
                   : zi == "[1 1]" ? realArray({1, 2}, {1, 1})
                                   : scalar(std::strtod(c.zi, nullptr));
        Results expected = inProcess({&A, &B, &C, &D, &X, &ZI});
        ASSERT_FALSE(expected.outcome.failed) << expected.outcome.message;
        const Exit run = vokhost({PILQUAY_MODULE_PATH, "0.5", "1", "1", "2", c.x, c.zi, "-o", dir / "Y.npy",
                                 "-o", dir / "ZF.npy"});
        ASSERT_EQ(run.status, 0) << run.err;
        // The literals are judged through the results: a value, sign or shape read wrongly shows
        // up as a difference from the in-process call.
        expectFileHolds(dir / "Y.npy", expected[0]);
        expectFileHolds(dir / "ZF.npy", expected[1]);
    }
}

TEST(RunnerCli, WithoutOutputsShowsYAsText) {
    // Worked by hand with y = z + 2x and next z = 0.5z + x, starting at z = 1: y = 1 + 2 = 3 and z
    // = 1.5; y = 1.5, z = 0.75; y = 0.75, z = 0.375; y = 0.375 + 4 = 4.375, z = 2.1875; y = 2.1875
    // - 2 = 0.1875.
    const Exit real = vokhost({PILQUAY_MODULE_PATH, "0.5", "1", "1", "2", "[1;0;0;2;-1]", "1"});
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(real.out, "Y =\n        3\n      1.5\n     0.75\n    4.375\n   0.1875\n");
    EXPECT_EQ(real.err, "");
    // X is one sample of two channels, so Y is one row: 1 + 2i * 1 and 0 + 2i * -1.
    const Exit complex = vokhost({PILQUAY_MODULE_PATH, "0.5", "1", "1", "2i", "[1 -1]", "[1 0]"});
    ASSERT_EQ(complex.status, 0) << complex.err;
    EXPECT_EQ(complex.out, "Y =\n   1+2i   0-2i\n");

    // A long Y is summarised unless --full asks for all of it; D = 1 and no
    // state make Y equal X.
    TempDir dir;
    // Quarters are exact in binary and print briefly. The last value is 1000 / 4 = 250 and the
    // third from the end 998 / 4 = 249.5, as the summary shows.
    std::vector<double> x(1001);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) / 4;
    const std::vector<std::string> call = {PILQUAY_MODULE_PATH, "0", "0", "0", "1",
                                           writeReal(dir, "X.npy", {1001}, x, false), "0"};
    const Exit summary = vokhost(call);
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.out,
              "Y is 1001x1; the first and last 3 of each dimension longer than 6 are shown (--full shows all)\n"
              "Y =\n        0\n     0.25\n      0.5\n      ...\n    249.5\n   249.75\n      250\n");
    const Exit full = vokhost(cat(call, {"--full"}));
    ASSERT_EQ(full.status, 0) << full.err;
    // One line for "Y =" and one for each of the 1001 values.
    EXPECT_EQ(std::count(full.out.begin(), full.out.end(), '\n'), 1002);
    // 23 characters cover "Y =" and the first two rows. The notice about the size must be gone,
    // and the columns keep the summary's width.
    EXPECT_EQ(full.out.substr(0, 23), "Y =\n        0\n     0.25");
}

// The README's main job and the complex example beside it.
TEST(RunnerCli, RunsTheBundledExamples) {
    // The names are listed in the order the module takes its operands, since nothing but the
    // position tells the runner which is which.
    auto operands = [](const std::string& example) {
        std::vector<std::string> args = {PILQUAY_MODULE_PATH};
        for (const char* name : {"A", "B", "C", "D", "X", "ZI"})
            args.push_back(std::string(EXAMPLES_DIR) + "/" + example + "/" + name + ".npy");
        return args;
    };
    const Exit real = vokhost(operands("real"));
    EXPECT_EQ(real.status, 0) << real.err;
    // Eight samples by two channels: longer than 6 rows would be cut to a summary only when the
    // dimension exceeds the limit by enough to matter to the display, so the exact text is pinned
    // here.
    EXPECT_EQ(real.out,
              "Y =\n"
              "           1.25            0.5\n"
              "          0.875         1.3125\n"
              "          0.875        2.03125\n"
              "        0.21875         2.1875\n"
              "      -0.109375      2.0859375\n"
              "      -0.109375     1.99609375\n"
              "    -0.02734375      1.9765625\n"
              "    0.013671875   1.9892578125\n");
    TempDir dir;
    // Only the type of Y and the shape of ZF are checked for this example; 2 x 1 means two states
    // and one channel.
    const Exit complex = vokhost(cat(operands("complex"), {"-o", dir / "Y.npy", "-o", dir / "ZF.npy"}));
    EXPECT_EQ(complex.status, 0) << complex.err;
    EXPECT_EQ(npyio::readFile(dir / "Y.npy").dtype.descr(), "<c16");
    EXPECT_EQ(npyio::readFile(dir / "ZF.npy").shape, (std::vector<std::int64_t>{2, 1}));
}

TEST(RunnerCli, ResultCountsFollowOutputsOrResults) {
    TempDir dir;
    // Has neither -o nor --results, so each step below adds just the options it is about.
    const std::vector<std::string> call = {PILQUAY_MODULE_PATH, "0.5", "1", "1", "2", "[1;2]", "1"};
    Array A = scalar(0.5), B = scalar(1), C = scalar(1), D = scalar(2), X = realArray({2, 1}, {1, 2}),
          ZI = scalar(1);
    Results expected = inProcess({&A, &B, &C, &D, &X, &ZI});

    // More results than files: the second is discarded.
    Exit run = vokhost(cat(call, {"-o", dir / "Y.npy", "--results", "2"}));
    // The second result was asked for and computed, but no file may appear for it.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.files(), (std::set<std::string>{"Y.npy"}));
    expectFileHolds(dir / "Y.npy", expected[0]);
    // No results asked for, but the host's one slot still holds Y.
    run = vokhost(cat(call, {"-o", dir / "Y0.npy", "--results", "0"}));
    ASSERT_EQ(run.status, 0) << run.err;
    expectFileHolds(dir / "Y0.npy", expected[0]);
    // Results without any file: nothing is written or shown.
    run = vokhost(cat(call, {"--results", "2"}));
    // Giving --results explicitly turns off the text display that a call without -o would
    // otherwise produce.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // The module has two results: more is refused before it is called.
    for (const char* count : {"3", "-1", "100000000"}) {
        run = vokhost(cat(call, {"--results", count, "-o", dir / "Y3.npy"}));
        EXPECT_EQ(run.status, 2) << count;
        // Compares only the start of the message, up to the quoted value; more text may follow.
        EXPECT_EQ(run.err.rfind(std::string("vokhost: --results must be 0, 1 or 2, not '") + count + "'", 0), 0u)
            << run.err;
    }
    // The exact set shows that none of the refused calls created Y3.npy.
    EXPECT_EQ(dir.files(), (std::set<std::string>{"Y.npy", "Y0.npy"}));
}

TEST(RunnerCli, ModuleErrorsExitWithStatusOneAndLeaveNoResultFile) {
    TempDir dir;
    // This file exists before each run and is the second output of each. A failed call must
    // neither replace nor empty it, which the byte comparison with before checks.
    const std::string kept = dir / "kept.npy";
    const double one = 1;
    npyio::writeFile(kept, {Kind::Float, 8}, true, {1}, &one, 8);
    const std::string before = slurp(kept);
    // In order: five operands where six are needed; two channels in X against one column in ZI;
    // and an A of 1 x 2, which is not square. The last has an empty message, so only its
    // identifier is checked.
    const struct {
        std::vector<std::string> operands;
        std::string identifier, message;
    } cases[] = {
        {{"0.5", "1", "1", "2", "[1 2]"}, kEntryId, "Incorrect number of inputs."},
        {{"0.5", "1", "1", "2", "[1 2]", "1"}, kEntryId, "Dimensions of X and ZI must match."},
        {{"[1 2]", "1", "1", "2", "1", "1"}, "vantor:dorvane:VokErr", ""},
    };
    for (const auto& c : cases) {
        const Exit run = vokhost(cat(cat({PILQUAY_MODULE_PATH}, c.operands),
                                    {"-o", dir / "Y.npy", "-o", kept}));
        EXPECT_EQ(run.status, 1);
        const std::string prefix = "error (" + c.identifier + "): ";
        EXPECT_EQ(run.err.rfind(prefix + c.message, 0), 0u) << run.err;
        // Exactly one newline, and the check after it puts that at the very end: the error is a
        // single complete line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_EQ(run.out, "");
        // Y.npy did not exist before, so this also catches a partial or temporary file left beside
        // the outputs.
        EXPECT_EQ(dir.files(), (std::set<std::string>{"kept.npy"}));
        EXPECT_EQ(slurp(kept), before);
    }
}

TEST(RunnerCli, OperandsOfOtherClassesReachTheModuleAsThoseClasses) {
    TempDir dir;
    // Single precision has one class name for real and complex data, so the first two types share
    // "single".
    const struct {
        npyio::Dtype dtype;
        const char* className;
    } cases[] = {
        {{Kind::Float, 4}, "single"},   {{Kind::Complex, 8}, "single"}, {{Kind::Signed, 4}, "int32"},
        {{Kind::Signed, 8}, "int64"},   {{Kind::Bool, 1}, "logical"},   {{Kind::Unsigned, 1}, "uint8"},
        {{Kind::Signed, 1}, "int8"},    {{Kind::Unsigned, 2}, "uint16"},
    };
    for (const auto& c : cases) {
        // Two elements of the type under test. Zeros are enough, because the call must be refused
        // for the class and not for the values.
        const std::vector<unsigned char> zeros(2 * c.dtype.size, 0);
        const std::string x = dir / "X.npy";
        // The same path is overwritten in each round, so X.npy stays the only file in the
        // directory.
        npyio::writeFile(x, c.dtype, false, {2}, zeros.data(), zeros.size());
        const Exit run = vokhost({PILQUAY_MODULE_PATH, "0.5", "1", "1", "2", x, "1", "-o", dir / "Y.npy"});
        EXPECT_EQ(run.status, 1) << c.dtype.descr();
        EXPECT_EQ(run.err.rfind(std::string("error (") + kEntryId + "): ", 0), 0u) << run.err;
        // The module's message has to name the class, which shows that the runner passed the
        // operand on without converting it to double.
        EXPECT_NE(run.err.find(c.className), std::string::npos) << run.err;
        EXPECT_EQ(dir.files(), (std::set<std::string>{"X.npy"}));
    }
}

TEST(RunnerCli, RunnerErrorsExitWithStatusTwoNamingTheArgument) {
    TempDir dir;
    const double three[3] = {1, 2, 3};
    // The valid file from which the damaged ones below are made.
    const std::vector<unsigned char> good = npyio::encode({Kind::Float, 8}, false, {3}, three, sizeof three);
    // The stream is a temporary, destroyed at the end of its statement, so the file is flushed and
    // closed before its path is returned.
    auto put = [&](const std::string& name, std::vector<unsigned char> bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    };
    // (3,) becomes (9,): the header asks for more data than the file holds.
    std::vector<unsigned char> claimsMore = good;
    // The line below steps one past the "(" and replaces the digit. Nothing changes length, so the
    // header still parses and only the size check can fail: 9 * 8 = 72 bytes wanted, 24 there.
    const std::string three_ = "(3,)";
    *(std::search(claimsMore.begin(), claimsMore.end(), three_.begin(), three_.end()) + 1) = '9';
    const std::string badMagic = put("magic.npy", {'n', 'o', 't', ' ', 'n', 'p', 'y', 0, 0, 0});
    // Lacks the last byte of data, while the next file stops at byte 40, in the middle of the
    // header text.
    const std::string cut = put("cut.npy", std::vector<unsigned char>(good.begin(), good.end() - 1));
    const std::string cutHeader = put("cuthead.npy", std::vector<unsigned char>(good.begin(), good.begin() + 40));
    const std::string more = put("more.npy", claimsMore);
    const std::string empty = put("empty.npy", {});
    // Taken once all inputs are written. Each run below must leave the directory exactly like
    // this.
    const std::set<std::string> inputs = dir.files();

    const std::string m = PILQUAY_MODULE_PATH;
    // Many of these calls pass fewer than the six operands the module wants. Ending with status 2
    // and the runner's message, not with status 1, shows that the argument was refused before the
    // module could complain. Operands are numbered from 1 after the module, so "[1 2" is operand
    // 2.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no MODULE given"},
        {{m, "1", "-q"}, "unknown option '-q'"},
        {{m, "1", "-o"}, "-o needs a value"},
        {{m, "1", "--results", "x"}, "--results must be 0, 1 or 2, not 'x'"},
        {{m, "1", "--lock-timeout", "-1"}, "--lock-timeout must be a number of seconds, 0 or more, not '-1'"},
        {{m, "1", "--lock-timeout=nan"}, "--lock-timeout must be a number of seconds, 0 or more, not 'nan'"},
        {{m, "1", "--lock-timeout", "2s"}, "--lock-timeout must be a number of seconds, 0 or more, not '2s'"},
        {{"--recover"}, "--recover needs a PATH"},
        {{"--recover", dir / "Y.npy", "-o", dir / "Y.npy"}, "--recover takes only paths"},
        {{m, "1", "-o", dir / "a.npy", "-o", dir / "b.npy", "--results", "1"}, "2 -o files"},
        {{dir / "nomodule.so", "1"}, dir / "nomodule.so"},
        {{KA_LIBRARY_PATH, "1"}, "does not export vokFunction"},
        {{m, "1", dir / "missing.npy"}, dir / "missing.npy: cannot open"},
        {{m, "1", "nothing-here"}, "nothing-here: cannot open"},
        {{m, "1", "[1 2"}, "operand 2 '[1 2': not a valid literal"},
        {{m, "1", "1+"}, "operand 2 '1+': not a valid literal"},
        {{m, badMagic}, badMagic + ": not a .npy file"},
        {{m, empty}, empty + ": not a .npy file: the file is empty"},
        {{m, cut}, cut + ": truncated .npy file"},
        {{m, cutHeader}, cutHeader + ": truncated .npy file"},
        {{m, more}, more + ": truncated .npy file: the header needs 72 bytes"},
        {{m, dir.path()}, dir.path() + ": not a regular file"},
        {{m, "1", "-o", dir / "no/such/folder/y.npy"}, "y.npy: cannot write a result"},
        {{m, "1", "-o", dir.path()}, dir.path() + ": is a directory"},
        {{"--version", dir / "nomodule.so"}, dir / "nomodule.so"},
    };
    for (const auto& c : cases) {
        const Exit run = vokhost(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("vokhost: ", 0), 0u) << run.err;
        // The message must name the argument at fault, and may carry more detail around it.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(dir.files(), inputs);
    }
}

TEST(RunnerCli, HelpAndVersion) {
    const Exit help = vokhost({"--help"});
    EXPECT_EQ(help.status, 0);
    // Pins only the first line of the help, so the text after it can change freely.
    EXPECT_EQ(help.out.rfind("Usage: vokhost MODULE [OPERAND ...] [-o FILE ...] [--results N] [--full]\n", 0),
              0u);
    EXPECT_EQ(help.err, "");
    // The runner's own version alone, or beside the module's interface.
    const Exit alone = vokhost({"--version"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, std::string("vokhost ") + VOKHOST_VERSION + "\n");
    // A module path alone is enough here: no operands are given and the module's interface is
    // reported, not its results.
    const Exit withModule = vokhost({"--version", PILQUAY_MODULE_PATH});
    EXPECT_EQ(withModule.status, 0) << withModule.err;
    EXPECT_EQ(withModule.out, std::string("vokhost ") + VOKHOST_VERSION + ", module interface 131435 117440512\n");
}

}  // namespace
