// The runner's pieces in process: literals, the command line, the text
// display, and the classes and extents of the host arrays it makes.
#include <algorithm>
#include <fstream>
#include <cstring>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arrays.h"
#include "display.h"
#include "host_arrays.h"
#include "literal.h"
#include "options.h"

using namespace testing_support;
using vokhost::Literal;

namespace {

// The infinities and the NaN that the tables below expect. NaN is unequal to itself, so a table
// entry holding kNaN can't be checked with == and goes through sameBits or through its text.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each text must parse to the stated extents and values, with the elements in column-major order:
// "[1 2; 3 4]" gives 1, 3, 2, 4. Blanks, tabs, commas and line breaks may stand between elements,
// and a trailing ',' or ';' adds nothing, so "[1,2,3,]" is 1x3 and "[1 2;]" is 1x2.
TEST(Literal, ParsesScalarsComplexNumbersAndMatrices) {
    const struct {
        const char* text;
        std::int64_t rows, cols;
        // One complex element makes the whole literal complex. "[1+2i 3; -1 -4i]" therefore has a
        // full im of 2, 0, 0, -4, where the real elements contribute zeros, while a real literal
        // leaves im empty.
        bool complex;
        std::vector<double> re, im;
    } cases[] = {
        {"2", 1, 1, false, {2}, {}},
        {"-0", 1, 1, false, {-0.0}, {}},
        {"+1.5e-3", 1, 1, false, {1.5e-3}, {}},
        {".5", 1, 1, false, {0.5}, {}},
        {"7.", 1, 1, false, {7}, {}},
        {"0.1", 1, 1, false, {0.1}, {}},
        {"1e999", 1, 1, false, {kInf}, {}},
        {"Inf", 1, 1, false, {kInf}, {}},
        {"-Inf", 1, 1, false, {-kInf}, {}},
        {"inf", 1, 1, false, {kInf}, {}},
        {"NaN", 1, 1, false, {kNaN}, {}},
        {"1+2i", 1, 1, true, {1}, {2}},
        {"1-2j", 1, 1, true, {1}, {-2}},
        {"3i", 1, 1, true, {0.0}, {3}},
        {"-3i", 1, 1, true, {0.0}, {-3}},
        {"0i", 1, 1, true, {0.0}, {0.0}},
        {"-0-0i", 1, 1, true, {-0.0}, {-0.0}},
        {"1e-3+2e+1i", 1, 1, true, {1e-3}, {20}},
        {"2E+1i", 1, 1, true, {0.0}, {20}},
        {"Inf-NaNi", 1, 1, true, {kInf}, {kNaN}},
        {"[1 2; 3 4]", 2, 2, false, {1, 3, 2, 4}, {}},
        {"[1, 2]", 1, 2, false, {1, 2}, {}},
        {"[1,2,3,]", 1, 3, false, {1, 2, 3}, {}},
        {"[1;2;3]", 3, 1, false, {1, 2, 3}, {}},
        {" [ 1\t-2 ;\n 3 -0 ] ", 2, 2, false, {1, 3, -2, -0.0}, {}},
        {"[1 2;]", 1, 2, false, {1, 2}, {}},
        {"[]", 0, 0, false, {}, {}},
        {"[ ; ]", 0, 0, false, {}, {}},
        {"[1+2i 3; -1 -4i]", 2, 2, true, {1, -1, 3, 0.0}, {2, 0.0, 0.0, -4}},
        {"[Inf -Inf NaN]", 1, 3, false, {kInf, -kInf, kNaN}, {}},
    };
    for (const auto& c : cases) {
        Literal literal;
        std::string why;
        // An ASSERT rather than an EXPECT, since after a failed parse the fields of literal say
        // nothing; it ends the whole test, so later rows don't run.
        ASSERT_TRUE(vokhost::parseLiteral(c.text, literal, why)) << c.text << ": " << why;
        EXPECT_EQ(literal.rows, c.rows) << c.text;
        EXPECT_EQ(literal.cols, c.cols) << c.text;
        EXPECT_EQ(literal.complex, c.complex) << c.text;
        // Comparing the vectors with == would let a lost sign of zero pass, because -0.0 == 0.0,
        // and would fail on a correct NaN.
        EXPECT_TRUE(sameBits(literal.re, c.re)) << c.text;
        EXPECT_TRUE(sameBits(literal.im, c.im)) << c.text;
    }
    // A written -NaN keeps its sign; the others are the quiet NaN.
    Literal negativeNaN;
    std::string why;
    ASSERT_TRUE(vokhost::parseLiteral("-NaN", negativeNaN, why));
    // isnan is true for either sign, so signbit is what shows that the minus survived. The ASSERT
    // before it guards the access to re[0].
    EXPECT_TRUE(std::isnan(negativeNaN.re[0]) && std::signbit(negativeNaN.re[0]));
}

// Near misses of the grammar. "0x10" and "Infinity" are forms that strtod takes, so they pin down
// that the literal syntax is narrower. An imaginary part needs digits ("i" fails) and a second
// term needs its i ("1+2" fails). Blanks separate elements inside brackets, so in "[1 + 2i]" the
// '+' stands alone as an element.
TEST(Literal, RejectsWhatIsNotALiteral) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "empty operand"},
        {"x.npy", "is not a number"},
        {"1.2.3", "is not a number"},
        {"1e", "is not a number"},
        {"--1", "is not a number"},
        {"0x10", "is not a number"},
        {"1+", "is not a number"},
        {"i", "is not a number"},
        {"1+2", "is not a number"},
        {"Infinity", "is not a number"},
        {"[1 2", "must end with ']'"},
        {"[[1]]", "nested brackets"},
        {"[1 2; 3]", "row 2 has 1 elements but row 1 has 2"},
        {"[1,,2]", "empty element"},
        {"[,1]", "empty element"},
        {"[1 + 2i]", "'+' is not a number"},
    };
    for (const auto& c : cases) {
        Literal literal;
        std::string why;
        EXPECT_FALSE(vokhost::parseLiteral(c.text, literal, why)) << c.text;
        // The expected text is only a fragment, so a message may also quote the operand or add
        // detail around it.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
}

// Puts the program name in slot 0, as main receives it, so the arguments under test begin at index
// 1. Unlike main's argv there is no null pointer after the last argument: the parser has to stop
// at the count it is given.
std::vector<const char*> argv(std::initializer_list<const char*> args) {
    std::vector<const char*> v = {"vokhost"};
    v.insert(v.end(), args);
    return v;
}

// The pointer array v is gone once this returns, so the Options must not refer into it; the string
// literals it pointed to last for the whole program. A UsageError passes through to the caller and
// fails the test.
vokhost::Options parse(std::initializer_list<const char*> args) {
    const auto v = argv(args);
    return vokhost::parseOptions(static_cast<int>(v.size()), v.data());
}

TEST(Options, NegativeNumbersAreOperandsAndOptionsStandAnywhere) {
    // Read in order: -1 is an operand, -o takes y.npy, -Inf is an operand, --results takes 2, -0
    // and -1-2i are operands, and the second -o takes -z.npy although it begins with a dash. After
    // "--" options end, so the final -o is the fifth operand.
    const vokhost::Options o = parse({"m.so", "-1", "-o", "y.npy", "-Inf", "--results", "2", "-0",
                                      "-1-2i", "-o", "-z.npy", "--", "-o"});
    EXPECT_EQ(o.module, "m.so");
    EXPECT_EQ(o.operands, (std::vector<std::string>{"-1", "-Inf", "-0", "-1-2i", "-o"}));
    EXPECT_EQ(o.outputs, (std::vector<std::string>{"y.npy", "-z.npy"}));
    EXPECT_EQ(o.outputCount(), 2);
    EXPECT_EQ(parse({"m.so", "1"}).outputCount(), 0);
    EXPECT_EQ(parse({"m.so", "-o", "a", "-o", "b"}).outputCount(), 2);
    EXPECT_EQ(parse({"m.so", "--results=1"}).outputCount(), 1);
    EXPECT_EQ(parse({"m.so", "-o", "a", "--results", "0"}).outputCount(), 0);  // one slot holds Y
    // --help and --version are accepted without a module, where an otherwise empty command line is
    // a usage error.
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"m.so", "1", "--help"}).help);
    EXPECT_TRUE(parse({"m.so", "1", "--full"}).full);
    const vokhost::Options v = parse({"--version"});
    EXPECT_TRUE(v.version);
    EXPECT_EQ(v.module, "");
}

// Each command line must throw a UsageError whose text names the argument at fault. The --results
// rows show that the text is judged and not just its value: "02" is refused although it equals 2.
// Two files with --results 1 are refused because the second file would have no result to hold.
TEST(Options, ReportsUsageErrorsNamingTheArgument) {
    const struct {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {argv({}), "no MODULE given"},
        {argv({"-o", "y.npy"}), "no MODULE given"},
        {argv({"m.so", "-x"}), "unknown option '-x'"},
        {argv({"m.so", "--output", "y"}), "unknown option '--output'"},
        {argv({"m.so", "-o"}), "-o needs a value"},
        {argv({"m.so", "-o", ""}), "-o needs a file name"},
        {argv({"m.so", "--results"}), "--results needs a value"},
        {argv({"m.so", "--results", "two"}), "--results must be 0, 1 or 2, not 'two'"},
        {argv({"m.so", "--results", "1.5"}), "not '1.5'"},
        {argv({"m.so", "--results", "-1"}), "not '-1'"},
        {argv({"m.so", "--results", "3"}), "not '3'"},
        {argv({"m.so", "--results", "02"}), "not '02'"},
        {argv({"m.so", "--results=100000000"}), "not '100000000'"},
        {argv({"m.so", "-o", "a", "-o", "b", "-o", "c"}), "at most 2 -o files (Y, then ZF), not 3"},
        {argv({"m.so", "-o", "a", "-o", "b", "--results", "1"}), "2 -o files but --results 1 gives only 1 result"},
    };
    for (const auto& c : cases) {
        // Caught by hand so that the message can be checked. Reaching ADD_FAILURE means that the
        // command line was accepted; an exception of another type leaves the loop and fails the
        // test.
        try {
            vokhost::parseOptions(static_cast<int>(c.args.size()), c.args.data());
            ADD_FAILURE() << "accepted; wanted " << c.message;
        } catch (const vokhost::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The rows mark where the form changes: 1e15 is written out in full but 1e16 takes an exponent.
// 1.0 / 3 needs 16 digits and 123456789012345678.0 needs 17, since doubles of that size lie 16
// apart and the one stored is 123456789012345680. 5e-324 is the smallest positive double.
TEST(Display, WritesTheShortestTextThatReadsBackExactly) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},           {1.0 / 3, "0.3333333333333333"}, {2, "2"},
        {-0.0, "-0"},           {0.0, "0"},                      {1e300, "1e+300"},
        {5e-324, "5e-324"},                     {-kInf, "-Inf"},
        {kNaN, "NaN"},          {123456789012345678.0, "1.2345678901234568e+17"},
        {250, "250"},           {-20, "-20"},                    {1e15, "1000000000000000"},
        {1e16, "1e+16"},        {1234.5, "1234.5"},              {9.99e15, "9990000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(vokhost::formatDouble(c.value), c.text);
}

TEST(Display, ShowsMatricesPagesAndEmptyArrays) {
    // The data go in by columns, so 1.5 and -0.25 form the first column. Cells are right-aligned
    // to the widest one plus three blanks: -0.25 has 5 characters, so each cell takes 8.
    Array m = realArray({2, 2}, {1.5, -0.25, 2, kNaN});
    EXPECT_EQ(vokhost::displayArray("Y", m.get()),
              "Y =\n"
              "     1.5       2\n"
              "   -0.25     NaN\n");
    // The real part of the second element is -0, and its sign must show in "-0-3i".
    Array z = complexArray({1, 2}, {1, -0.0}, {2, -3});
    EXPECT_EQ(vokhost::displayArray("Y", z.get()), "Y =\n    1+2i   -0-3i\n");
    // The first page index runs fastest: the values 1, 2, 3, 4 land on pages (1,1), (2,1), (1,2)
    // and (2,2). Page numbers count from 1, and a blank line parts the pages.
    Array pages = realArray({1, 1, 2, 2}, {1, 2, 3, 4});
    EXPECT_EQ(vokhost::displayArray("Y", pages.get()),
              "Y(:,:,1,1) =\n   1\n\nY(:,:,2,1) =\n   2\n\nY(:,:,1,2) =\n   3\n\nY(:,:,2,2) =\n   4\n");
    // An array without elements shows its extents in place of values, on a single line.
    Array empty = realArray({0, 3, 2}, {});
    EXPECT_EQ(vokhost::displayArray("Y", empty.get()), "Y = [](0x3x2)\n");
}

// Values 0, 1, 2, ... in column-major order.
Array counting(std::vector<std::int64_t> dims) {
    // The product starts at 1 and each extent multiplies it. Since a value equals its column-major
    // position, the displayed numbers tell which elements were picked: in a 2x600 array, row i and
    // column j counted from 0 hold 2j + i.
    std::size_t n = 1;
    for (std::int64_t d : dims) n *= static_cast<std::size_t>(d);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
    return realArray(dims, v);
}

// Counts newline characters, which equals the number of lines as long as the text ends with a
// newline.
std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Display, LargeArraysAreSummarisedUnlessFull) {
    // Beyond 1000 elements, each dimension longer than 6 shows its first and
    // last 3; rows, columns and pages alike.
    Array column = counting({1001, 1});
    EXPECT_EQ(vokhost::displayArray("Y", column.get()),
              "Y is 1001x1; the first and last 3 of each dimension longer than 6 are shown (--full shows all)\n"
              "Y =\n      0\n      1\n      2\n    ...\n    998\n    999\n   1000\n");
    // 1200 elements are over the limit, but only the columns are longer than 6, so both rows stay
    // whole. The last three columns are 597 to 599 counted from 0, whose first-row values are
    // 1194, 1196 and 1198.
    Array wide = counting({2, 600});
    EXPECT_EQ(vokhost::displayArray("Y", wide.get()),
              "Y is 2x600; the first and last 3 of each dimension longer than 6 are shown (--full shows all)\n"
              "Y =\n"
              "      0      2      4    ...   1194   1196   1198\n"
              "      1      3      5    ...   1195   1197   1199\n");
    // Here the pages are cut, and a "..." paragraph stands for pages 4 to 998. The width is shared
    // by the pages: the 0 on the first page fills 7 characters because 1000 on the last one needs
    // 4 plus three blanks.
    Array pages = counting({1, 1, 1001});
    EXPECT_EQ(vokhost::displayArray("Y", pages.get()),
              "Y is 1x1x1001; the first and last 3 of each dimension longer than 6 are shown (--full shows all)\n"
              "Y(:,:,1) =\n      0\n\nY(:,:,2) =\n      1\n\nY(:,:,3) =\n      2\n\n...\n\n"
              "Y(:,:,999) =\n    998\n\nY(:,:,1000) =\n    999\n\nY(:,:,1001) =\n   1000\n");
    const struct {
        std::vector<std::int64_t> dims;
        bool full;
        // The expected newline count. A whole array takes one heading and its rows, so 1000x1
        // gives 1001. A summary adds the notice: 7x150 has 1050 elements and gives notice,
        // heading, 3 rows, the dots and 3 rows, which is 9, while with full it is 1 + 7 = 8.
        std::size_t lines;
    } cases[] = {
        {{1000, 1}, false, 1001},  // at the threshold: all of it
        {{1001, 1}, true, 1002},
        {{7, 150}, false, 9},      // 7 rows of 3 + ... + 3 columns
        {{7, 150}, true, 8},
        {{3, 400}, false, 5},      // 3 rows: only the columns are cut
    };
    for (const auto& c : cases) {
        Array a = counting(c.dims);
        const std::string text = vokhost::displayArray("Y", a.get(), c.full);
        EXPECT_EQ(lines(text), c.lines) << text.substr(0, 200);
    }
    // One width for every cell shown.
    Array block = counting({7, 150});
    // With 7 rows the dots replace just the fourth, the one starting with 3. Column j counted from
    // 0 starts at 7j, so the last column, 149, starts at 1043.
    EXPECT_EQ(vokhost::displayArray("Y", block.get()),
              "Y is 7x150; the first and last 3 of each dimension longer than 6 are shown (--full shows all)\n"
              "Y =\n"
              "      0      7     14    ...   1029   1036   1043\n"
              "      1      8     15    ...   1030   1037   1044\n"
              "      2      9     16    ...   1031   1038   1045\n"
              "    ...    ...    ...    ...    ...    ...    ...\n"
              "      4     11     18    ...   1033   1040   1047\n"
              "      5     12     19    ...   1034   1041   1048\n"
              "      6     13     20    ...   1035   1042   1049\n");
}

// Host arrays have at least two dimensions: a shape of () becomes 1x1 and (4) becomes a 4x1
// column. A complex type takes the class of its halves, so 16-byte pairs are double and 8-byte
// pairs single. The shape (0, 3000000000) checks that an extent beyond 32 bits survives, at no
// cost in memory because it has no elements.
TEST(HostArrays, NpyTypesBecomeTheirClassesWithTheirExtents) {
    const struct {
        npyio::Dtype dtype;
        std::vector<std::int64_t> shape, dims;
        std::int32_t classID;
        bool complex;
    } cases[] = {
        {{npyio::Kind::Float, 8}, {}, {1, 1}, kaDOUBLE_CLASS, false},
        {{npyio::Kind::Float, 8}, {4}, {4, 1}, kaDOUBLE_CLASS, false},
        {{npyio::Kind::Complex, 16}, {2, 3}, {2, 3}, kaDOUBLE_CLASS, true},
        {{npyio::Kind::Float, 4}, {2, 0, 3}, {2, 0, 3}, kaSINGLE_CLASS, false},
        {{npyio::Kind::Complex, 8}, {1, 2}, {1, 2}, kaSINGLE_CLASS, true},
        {{npyio::Kind::Bool, 1}, {3}, {3, 1}, kaLOGICAL_CLASS, false},
        {{npyio::Kind::Signed, 1}, {1}, {1, 1}, kaINT8_CLASS, false},
        {{npyio::Kind::Unsigned, 1}, {1}, {1, 1}, kaUINT8_CLASS, false},
        {{npyio::Kind::Signed, 2}, {1}, {1, 1}, kaINT16_CLASS, false},
        {{npyio::Kind::Unsigned, 2}, {1}, {1, 1}, kaUINT16_CLASS, false},
        {{npyio::Kind::Signed, 4}, {1}, {1, 1}, kaINT32_CLASS, false},
        {{npyio::Kind::Unsigned, 4}, {1}, {1, 1}, kaUINT32_CLASS, false},
        {{npyio::Kind::Signed, 8}, {0, 3000000000LL}, {0, 3000000000LL}, kaINT64_CLASS, false},
        {{npyio::Kind::Unsigned, 8}, {1}, {1, 1}, kaUINT64_CLASS, false},
    };
    for (const auto& c : cases) {
        npyio::Array npy;
        npy.dtype = c.dtype;
        npy.shape = c.shape;
        // Starting from 1 gives the shape () its single element, and a zero extent brings the
        // count to 0.
        npy.elements = 1;
        for (auto e : c.shape) npy.elements *= static_cast<std::uint64_t>(e);
        // Each byte is 1, which is also a valid Bool element. The values are not compared here,
        // only the class, the complex flag and the extents.
        npy.data.assign(npy.elements * c.dtype.size, 1);
        const vokhost::HostArrayPtr a = vokhost::arrayFromNpy(npy, "x.npy");
        const std::string name = c.dtype.descr();
        EXPECT_EQ(vhArrayClass(a.get()), c.classID) << name;
        EXPECT_EQ(vhArrayIsComplex(a.get()) != 0, c.complex) << name;
        EXPECT_EQ(extents(a.get()), c.dims) << name;
    }
}

TEST(HostArrays, ComplexDataIsSplitInEitherOrderAndWrittenBackInFortranOrder) {
    // A 2x3 complex array whose element (i, j) is (10i + j) + (-(10i + j))i,
    // in C order: (0,0) (0,1) (0,2) (1,0) ...
    npyio::Array npy;
    npy.dtype = {npyio::Kind::Complex, 16};
    npy.shape = {2, 3};
    npy.elements = 6;
    std::vector<double> pairs;
    // The column index runs fastest, which is C order. npy.fortranOrder is not set above, so the
    // test relies on its default standing for C order.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) pairs.insert(pairs.end(), {10.0 * i + j, -(10.0 * i + j)});
    npy.data.resize(pairs.size() * 8);
    std::memcpy(npy.data.data(), pairs.data(), npy.data.size());
    const vokhost::HostArrayPtr a = vokhost::arrayFromNpy(npy, "x.npy");
    // The same elements by columns: (1,0), whose real part is 10, is fourth in the C-order data
    // and must come second in the host's block.
    const std::vector<double> columnMajor = {0, 10, 1, 11, 2, 12};
    EXPECT_TRUE(sameBits(realPart(a.get()), columnMajor));
    std::vector<double> negated;
    // Negating the first element gives -0.0, so this comparison also covers the sign of zero in
    // the imaginary block.
    for (double v : columnMajor) negated.push_back(-v);
    EXPECT_TRUE(sameBits(imagPart(a.get()), negated));

    const std::vector<unsigned char> image = vokhost::npyImage(a.get());
    // Reading the image back checks header and data together, without a file on disk.
    const npyio::Array back = npyio::readMemory(image.data(), image.size(), "y.npy");
    EXPECT_TRUE(back.fortranOrder);
    EXPECT_EQ(back.dtype.descr(), "<c16");
    EXPECT_EQ(back.shape, (std::vector<std::int64_t>{2, 3}));
    // Six elements of two doubles each, 96 bytes. The bytes are copied out because the file's data
    // are held as plain bytes.
    std::vector<double> backPairs(12);
    std::memcpy(backPairs.data(), back.data.data(), back.data.size());
    // The image is in Fortran order, so its element k is element k of the column-major block, with
    // the real half of the pair first.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_TRUE(sameBits(backPairs[2 * k], columnMajor[k]));
        EXPECT_TRUE(sameBits(backPairs[2 * k + 1], negated[k]));
    }

    // A complex flag without an imaginary block is written as real.
    Array flagOnly = complexArray({1, 1}, {1}, {2});
    // Takes away the imaginary block and leaves the array flagged complex; the image must then
    // follow the block that is missing and not the flag, hence "<f8" below.
    vhArrayDropImagBlock(flagOnly.get());
    const std::vector<unsigned char> real = vokhost::npyImage(flagOnly.get());
    EXPECT_EQ(npyio::readMemory(real.data(), real.size(), "r.npy").dtype.descr(), "<f8");
}

// Files are read straight into the host's blocks, C-order data transposed a
// band at a time: the blocks must hold what the host's own element-by-element
// copy makes of the same data, byte for byte. The shapes cross the reader's
// band and buffer sizes: many bands, rows longer than the buffer, N
// dimensions, complex pairs split, big-endian elements swapped.
TEST(HostArrays, FilesAreReadStraightIntoTheBlocksInEitherOrder) {
    // In descr '<' means little-endian, '>' big-endian and '|' that byte order doesn't matter. The
    // same number of elements appears both as many short rows and as few long ones, (70001, 3) and
    // (3, 70001), because a transposing reader handles the two differently.
    const struct {
        const char* descr;
        std::vector<std::int64_t> shape;
        bool fortran;
    } cases[] = {
        {"<f8", {70001, 3}, false}, {"<f8", {3, 70001}, false},    {"<f8", {4, 3, 5, 2}, false},
        {"<f8", {2, 3, 40000}, false}, {"<f8", {1000, 70}, true}, {"<c16", {5, 7001}, false},
        {"<c16", {9000, 3}, true},  {"<c16", {5}, false},          {">f8", {300, 7}, false},
        {">c16", {4, 5}, true},     {">i2", {5, 3}, false},         {"|u1", {33, 1000}, false},
        {"<f4", {10, 20000}, false}, {"<c8", {3, 3, 3}, false},    {"<f8", {}, false},
    };
    struct Scratch {
        std::string dir, path;
        Scratch() {
            // mkdtemp writes the chosen name over the XXXXXX, so the pattern has to be a writable
            // array and not a pointer to a literal.
            char pattern[] = "/tmp/vokhost_read.XXXXXX";
            dir = mkdtemp(pattern);
            path = dir + "/x.npy";
        }
        ~Scratch() {
            // The file goes first, since rmdir removes only an empty directory. Being a
            // destructor, this also runs when an ASSERT leaves the test early.
            unlink(path.c_str());
            rmdir(dir.c_str());
        }
    } scratch;
    const std::string& path = scratch.path;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.descr) + (c.fortran ? " F" : " C") + " " + std::to_string(c.shape.size()) + "-d");
        npyio::Dtype dtype;
        bool bigEndian = false;
        std::string why;
        ASSERT_TRUE(npyio::parseDescr(c.descr, dtype, &bigEndian, why));
        std::size_t n = 1;
        for (std::int64_t e : c.shape) n *= static_cast<std::size_t>(e);
        // Little-endian elements, every byte different from its neighbours.
        std::vector<unsigned char> data(n * dtype.size);
        std::uint32_t x = 12345;
        // A linear congruential generator with a fixed seed, so each run sees the same bytes;
        // unsigned overflow wraps by definition. Bits 16 to 23 are used because the lowest bits of
        // such a generator repeat after a few steps.
        for (unsigned char& b : data) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
        std::vector<unsigned char> image = npyio::encode(dtype, c.fortran, c.shape, data.data(), data.size());
        if (bigEndian) {
            // The same values as a big-endian file: '<' becomes '>' and every
            // element (each half of a pair) is reversed.
            const std::size_t at = std::string(image.begin(), image.end()).find("'<");
            // Finds the quote that opens the type string in the header, so at + 1 is the '<'
            // itself. One character replaces another, which leaves the header's length as it was.
            image[at + 1] = '>';
            // The elements are the last data.size() bytes of the image, so the difference of the
            // sizes is where they begin and the header stays unswapped.
            npyio::swapBytes(image.data() + (image.size() - data.size()), data.size(), dtype);
        }
        {
            // The inner block closes the stream, and so flushes it, before the file is read.
            // Opening it again for the next case truncates what the last one left.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        // Two routes to the same array: straight from the file into the blocks, and through an
        // npyio::Array held in memory. Both are compared with the reference.
        const vokhost::HostArrayPtr fromFile = vokhost::arrayFromNpyFile(path);
        const vokhost::HostArrayPtr fromMemory = vokhost::arrayFromNpy(npyio::readFile(path), "x.npy");

        // The reference: the host's own copy, element by element.
        const bool complex = dtype.kind == npyio::Kind::Complex;
        // The same extents as in the class test above: () becomes 1x1 and (5) becomes 5x1.
        std::vector<std::int64_t> dims = c.shape;
        if (dims.empty()) dims = {1, 1};
        if (dims.size() == 1) dims.push_back(1);
        // The class is taken from the array under test, so this test is about contents and
        // extents; the mapping of types to classes has its own test above.
        const vokhost::HostArrayPtr expected(vhArrayCreate(vhArrayClass(fromFile.get()), complex ? 1 : 0,
                                                           static_cast<std::int32_t>(dims.size()), dims.data()));
        ASSERT_TRUE(expected);
        const int order = c.fortran ? 0 : 1;
        // The source is data, the elements before any swap, so for the '>' cases the expected
        // blocks show that the reader undid the byte order. The order argument is 1 for C order
        // and 0 for Fortran order.
        if (complex) ASSERT_EQ(vhArrayCopyInInterleaved(expected.get(), data.data(), order), 0);
        else ASSERT_EQ(vhArrayCopyIn(expected.get(), data.data(), nullptr, order), 0);

        // A complex dtype.size covers the pair, while each block holds one half: for "<c16" with
        // shape (5) that is 5 * 8 = 40 bytes per block.
        const std::size_t blockBytes = n * (complex ? dtype.size / 2 : dtype.size);
        for (const kaArray* got : {fromFile.get(), fromMemory.get()}) {
            EXPECT_EQ(extents(got), dims);
            // Compared as raw bytes, because the generated bytes can form NaNs, which would never
            // compare equal as numbers.
            EXPECT_EQ(std::memcmp(kaGetRealData(got), kaGetRealData(expected.get()), blockBytes), 0);
            if (complex) {
                EXPECT_EQ(std::memcmp(kaGetImagData(got), kaGetImagData(expected.get()), blockBytes), 0);
            }
        }
    }
}

}  // namespace
