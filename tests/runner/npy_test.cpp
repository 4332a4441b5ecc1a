// The .npy reader and writer: round trips, every header field checked, data
// size against the file length, truncation at every byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "minihost/runner/npy.h"

namespace {

using npyio::Dtype;
using npyio::Kind;
using Bytes = std::vector<unsigned char>;

// A file image by hand: any version, any header text, any body.
Bytes image(int major, int minor, const std::string& header, const Bytes& body = {}) {
    // Bytes 0 to 5 are the magic string and bytes 6 and 7 the version. Nothing is checked or
    // padded here, so tests can build images the reader must refuse.
    Bytes out = {0x93, 'N', 'U', 'M', 'P', 'Y', static_cast<unsigned char>(major),
                 static_cast<unsigned char>(minor)};
    // Major version 1 has a 2-byte header length and every other major gets 4 bytes, the made-up 0
    // and 4 included; those are refused for their version.
    const std::size_t lengthBytes = major == 1 ? 2 : 4;
    // Little-endian, lowest byte first: a 300-byte header in version 1 gives 0x2c, 0x01. The cast
    // drops the higher bits, so a version 1 header must stay below 65536 bytes for its length to
    // be true.
    for (std::size_t i = 0; i < lengthBytes; ++i)
        out.push_back(static_cast<unsigned char>(header.size() >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The three values are spliced in as raw text, so a caller can pass wrong ones such as "false" or
// "[1]". The result ends in a newline but is not padded to any alignment.
std::string dict(const std::string& descr, const std::string& order, const std::string& shape) {
    return "{'descr': '" + descr + "', 'fortran_order': " + order + ", 'shape': " + shape + ", }\n";
}

// Parses under the fixed name "test.npy", which RejectsEveryMalformedField expects at the front of
// each message.
npyio::Array read(const Bytes& bytes) {
    // A copy of exactly the image's length, so that a read past its end is
    // a read past an allocation (seen by the address sanitizer).
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    // An empty image still gets a 1-byte allocation, so the pointer is usable with a length of 0.
    // The memcpy is skipped then because data() of an empty vector may be null.
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    // The copy is freed on both ways out. On success the array outlives the buffer it was parsed
    // from, so callers compare what it holds after that buffer is gone.
    try {
        npyio::Array a = npyio::readMemory(copy, bytes.size(), "test.npy");
        std::free(copy);
        return a;
    } catch (...) {
        // A bare throw passes on the same exception object, so errorOf can still catch it as
        // npyio::Error.
        std::free(copy);
        throw;
    }
}

// Turns a refusal into its message. An accepted file gives "(accepted)", which matches none of the
// expected texts, so a wrong acceptance fails with a readable result. An exception of another type
// is not caught and fails the test by itself.
std::string errorOf(const Bytes& bytes) {
    try {
        read(bytes);
    } catch (const npyio::Error& e) {
        return e.what();
    }
    return "(accepted)";
}

// Starts 11, 48, 85, 122. As 37 is odd, the values repeat only after 256 bytes, so neighbouring
// bytes differ and a swapped or shifted payload shows.
Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
    return b;
}

TEST(Npy, RoundTripsEveryTypeShapeAndOrder) {
    // The second number is the size of a whole element in bytes, so a complex type counts both of
    // its parts. Bool also gets the bytes of counting(), such as 11 and 48, and they must come
    // back unchanged.
    const Dtype types[] = {{Kind::Float, 8},   {Kind::Complex, 16}, {Kind::Float, 4},
                           {Kind::Complex, 8}, {Kind::Bool, 1},     {Kind::Signed, 1},
                           {Kind::Unsigned, 1}, {Kind::Signed, 2},  {Kind::Unsigned, 2},
                           {Kind::Signed, 4},  {Kind::Unsigned, 4}, {Kind::Signed, 8},
                           {Kind::Unsigned, 8}};
    // {} is an array without dimensions, which still holds one element; any shape with a 0 in it
    // holds none.
    const std::vector<std::vector<std::int64_t>> shapes = {
        {}, {0}, {5}, {2, 3}, {2, 0, 4}, {3, 1, 2, 2}, {0, 3000000000LL}, {3000000000LL, 0, 7},
        // A zero extent empties the array even where the other extents'
        // product would overflow 64 bits.
        {4294967296LL, 4294967296LL, 0}};
    for (const Dtype& type : types) {
        for (const auto& shape : shapes) {
            for (bool fortran : {false, true}) {
                // Starting from 1 gives {} its single element. For the last shape the unsigned
                // product wraps, which is well defined, and the final factor 0 makes it 0 in any
                // case.
                std::size_t n = 1;
                for (auto e : shape) n *= static_cast<std::size_t>(e);
                const Bytes data = counting(n * type.size);
                const Bytes file = npyio::encode(type, fortran, shape, data.data(), data.size());
                SCOPED_TRACE(type.descr() + " " + std::to_string(shape.size()) + "-d");
                // The data is the tail of the file, so what precedes it is the magic string,
                // version, length field and header text together. It is that sum, not the text
                // alone, that must be a multiple of 64.
                const std::size_t headerEnd = file.size() - data.size();
                EXPECT_EQ(headerEnd % 64, 0u);
                EXPECT_EQ(file[headerEnd - 1], '\n');
                const npyio::Array a = read(file);
                // These headers are short, so the writer must stay with version 1; the test with
                // 25000 dimensions covers the step to version 2.
                EXPECT_EQ(a.majorVersion, 1);
                EXPECT_TRUE(a.dtype == type);
                EXPECT_EQ(a.fortranOrder, fortran);
                EXPECT_EQ(a.shape, shape);
                EXPECT_EQ(a.elements, n);
                EXPECT_EQ(a.data, data);
            }
        }
    }
}

TEST(Npy, WritesAndReadsFiles) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/npy_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/a.npy";
    // Negative zero, a huge value and the smallest subnormal double would show any detour through
    // text or arithmetic. They are compared with memcmp below because -0.0 == 0.0 would hide a
    // lost sign.
    const double values[6] = {1, -0.0, 2.5, -3, 1e300, 5e-324};
    npyio::writeFile(path, {Kind::Float, 8}, true, {2, 3}, values, sizeof values);
    const npyio::Array a = npyio::readFile(path);
    EXPECT_EQ(a.shape, (std::vector<std::int64_t>{2, 3}));
    // The size has to be asserted first: the memcmp after it reads 48 bytes from the array.
    ASSERT_EQ(a.data.size(), sizeof values);
    EXPECT_EQ(std::memcmp(a.data.data(), values, sizeof values), 0);

    // The second entry is the temporary directory itself, which exists but is no regular file.
    const struct {
        std::string path, message;
    } failures[] = {
        {std::string(dir) + "/missing.npy", "/missing.npy: cannot open: No such file or directory"},
        {dir, ": not a regular file"},
    };
    for (const auto& f : failures) {
        try {
            npyio::readFile(f.path);
            // Reached only when readFile returns instead of throwing.
            ADD_FAILURE() << f.path << " was accepted";
        } catch (const npyio::Error& e) {
            EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
            // rfind with position 0 can match only at index 0, so this is a starts-with test.
            EXPECT_EQ(std::string(e.what()).rfind(f.path, 0), 0u) << "names the file: " << e.what();
        }
    }
    // rmdir removes only an empty directory, so the file has to go first.
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Npy, ChoosesVersion2WhenTheHeaderOutgrows16Bits) {
    // That is about 75000 characters of shape text, more than the 65535 a 2-byte length can state.
    // The product of the extents is still 1, so one double is all the data.
    const std::vector<std::int64_t> shape(25000, 1);  // "1, " 25000 times
    const double one = 1;
    const Bytes file = npyio::encode({Kind::Float, 8}, false, shape, &one, sizeof one);
    // Byte 6 of the file is the major version.
    EXPECT_EQ(file[6], 2);
    // Takes off the 8 data bytes, leaving the preamble, which must be aligned with the wider
    // length field as well.
    EXPECT_EQ((file.size() - 8) % 64, 0u);
    const npyio::Array a = read(file);
    EXPECT_EQ(a.majorVersion, 2);
    EXPECT_EQ(a.shape.size(), 25000u);
}

TEST(Npy, ReadsVersions2And3AndLooseButValidHeaders) {
    // One payload fits every case below: 8 bytes are one <f8 element or eight u1 elements.
    const Bytes eight = counting(8);
    // None of these headers is padded to 64 bytes, so the reader must not insist on the alignment
    // the writer keeps. A one-byte type has no byte order to state, and both "|u1" and "<u1" have
    // to be taken.
    const struct {
        Bytes file;
        std::vector<std::int64_t> shape;
        bool fortran;
    } cases[] = {
        {image(2, 0, dict("<f8", "False", "(1,)"), eight), {1}, false},
        {image(3, 0, dict("<f8", "True", "()"), eight), {}, true},
        // Keys in any order, double quotes, no trailing comma, no padding.
        {image(1, 0, "{\"shape\":(1,1),\"fortran_order\":True,\"descr\":\"<f8\"}", eight), {1, 1}, true},
        {image(1, 0, "{'descr':'<f8','fortran_order':False,'shape':( 1 , 1 , ),}\n  ", eight), {1, 1}, false},
        {image(1, 0, dict("|u1", "False", "(8,)"), eight), {8}, false},
        {image(1, 0, dict("<u1", "False", "(2, 4)"), eight), {2, 4}, false},
    };
    for (const auto& c : cases) {
        const npyio::Array a = read(c.file);
        EXPECT_EQ(a.shape, c.shape);
        EXPECT_EQ(a.fortranOrder, c.fortran);
        EXPECT_EQ(a.data, eight);
    }
}

TEST(Npy, SwapsBigEndianElementsIntoLittleEndian) {
    // The first case is 1.0, whose big-endian bytes 3f f0 00... must come out reversed. The size
    // is that of a whole element, 8 for c8, although the swap works on its 4-byte halves.
    const struct {
        const char* descr;
        Kind kind;
        std::size_t size;
        Bytes file, expected;
    } cases[] = {
        {">f8", Kind::Float, 8, {0x3f, 0xf0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {">i2", Kind::Signed, 2, {0x01, 0x02, 0x03, 0x04}, {0x02, 0x01, 0x04, 0x03}},
        // Each half of a complex pair is swapped on its own.
        {">c8", Kind::Complex, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"|b1", Kind::Bool, 1, {1, 0}, {1, 0}},
    };
    for (const auto& c : cases) {
        // The extent follows from the payload: 4 bytes of >i2 give "(2,)", so the size check
        // passes and only the swap is under test.
        const std::string shape = "(" + std::to_string(c.file.size() / c.size) + ",)";
        const npyio::Array a = read(image(1, 0, dict(c.descr, "False", shape), c.file));
        EXPECT_EQ(a.dtype.kind, c.kind) << c.descr;
        EXPECT_EQ(a.dtype.size, c.size) << c.descr;
        EXPECT_EQ(a.data, c.expected) << c.descr;
    }
}

TEST(Npy, RejectsEveryMalformedField) {
    const Bytes eight = counting(8);
    // The payload is exactly one <f8 element, so a correct header with shape (1,) would be
    // accepted and each refusal is due to the header text.
    const auto f8 = [&](const std::string& header) { return image(1, 0, header, eight); };
    // Each message is a part of the full one. The large extents sit on limits: 9223372036854775808
    // is 2^63, one above the signed 64-bit maximum; 4294967296 squared is 2^64 elements;
    // 4611686018427387904 is 2^62 elements, which fit, but times 8 bytes they do not.
    const struct {
        Bytes file;
        const char* message;
    } cases[] = {
        {{}, "not a .npy file"},
        {{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0}, "not a .npy file"},
        {{0x93, 'N', 'U', 'M', 'P', 'Y'}, "truncated .npy file: it ends inside the magic string"},
        {{0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0x10}, "ends inside the header length"},
        {{0x93, 'N', 'U', 'M', 'P', 'Y', 2, 0, 0x10, 0, 0}, "ends inside the header length"},
        {image(4, 0, dict("<f8", "False", "(1,)"), eight), "unsupported .npy format version 4.0"},
        {image(0, 0, dict("<f8", "False", "(1,)"), eight), "unsupported .npy format version 0.0"},
        {image(1, 1, dict("<f8", "False", "(1,)"), eight), "unsupported .npy format version 1.1"},
        // A header length that runs past the end of the file.
        {{0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0xff, 0x7f, '{', '}'}, "the header claims 32767 bytes"},
        {{0x93, 'N', 'U', 'M', 'P', 'Y', 2, 0, 0xff, 0xff, 0xff, 0xff, '{'}, "the header claims 4294967295"},
        {f8("'descr': '<f8'}"), "does not start with '{'"},
        {f8("{'fortran_order': False, 'shape': (1,)}"), "missing key 'descr'"},
        {f8("{'descr': '<f8', 'shape': (1,)}"), "missing key 'fortran_order'"},
        {f8("{'descr': '<f8', 'fortran_order': False}"), "missing key 'shape'"},
        {f8("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (1,)}"), "appears twice"},
        {f8("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), 'extra': 1}"), "unexpected key 'extra'"},
        {f8("{descr: '<f8', 'fortran_order': False, 'shape': (1,)}"), "expected a key"},
        {f8("{'descr' '<f8', 'fortran_order': False, 'shape': (1,)}"), "expected ':'"},
        {f8("{'descr': '<f8' 'fortran_order': False, 'shape': (1,)}"), "expected ',' or '}'"},
        {f8("{'descr': '<f8, 'fortran_order': False, 'shape': (1,)}"), "unsupported dtype '<f8, '"},
        {f8("{'descr': '<f8', 'fortran_order': False, 'shape': (1,)"), "expected ',' or '}'"},
        {f8("{'descr': '<f8', 'fortran_order': False, 'shape': (1,)} x"), "unexpected text after"},
        {f8("{'descr': '<f\\8', 'fortran_order': False, 'shape': (1,)}"), "unsupported character"},
        {f8("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), 'x"), "unterminated string"},
        {f8(dict("<f2", "False", "(4,)")), "unsupported dtype '<f2'"},
        {f8(dict("<U2", "False", "(1,)")), "unsupported dtype '<U2'"},
        {f8(dict("<f8 ", "False", "(1,)")), "unsupported dtype '<f8 '"},
        {f8(dict("f8", "False", "(1,)")), "unsupported dtype 'f8'"},
        {f8(dict("|f8", "False", "(1,)")), "invalid byte order '|'"},
        {f8(dict("=f8", "False", "(1,)")), "invalid byte order '='"},
        {f8("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (1,)}"), "structured dtypes"},
        {f8("{'descr': 8, 'fortran_order': False, 'shape': (1,)}"), "expected a dtype string"},
        {f8(dict("<f8", "false", "(1,)")), "must be True or False"},
        {f8(dict("<f8", "1", "(1,)")), "must be True or False"},
        {f8(dict("<f8", "False", "(1)")), "'shape' must be a tuple"},
        {f8(dict("<f8", "False", "[1]")), "'shape' must be a tuple"},
        {f8(dict("<f8", "False", "1")), "'shape' must be a tuple"},
        {f8(dict("<f8", "False", "(-1,)")), "negative extent"},
        {f8(dict("<f8", "False", "(1.0,)")), "expected ',' or ')'"},
        {f8(dict("<f8", "False", "(1 1)")), "expected ',' or ')'"},
        {f8(dict("<f8", "False", "(,)")), "expected an integer extent"},
        {f8(dict("<f8", "False", "(01,)")), "leading zero"},
        {f8(dict("<f8", "False", "(9223372036854775808,)")), "does not fit a 64-bit"},
        {f8(dict("<f8", "False", "(4294967296, 4294967296)")), "element count does not fit 64 bits"},
        {f8(dict("<f8", "False", "(4611686018427387904,)")), "data size does not fit 64 bits"},
        // The data size against the file's length.
        {f8(dict("<f8", "False", "(2,)")), "truncated .npy file: the header needs 16 bytes of data but the file holds 8"},
        {f8(dict("<f8", "False", "(0,)")), "8 bytes follow the 0 bytes of data"},
        {f8(dict("<f8", "False", "(3000000000,)")), "the header needs 24000000000 bytes"},
        {f8(dict("<f4", "False", "(1,)")), "4 bytes follow the 4 bytes"},
    };
    for (const auto& c : cases) {
        const std::string message = errorOf(c.file);
        EXPECT_NE(message.find(c.message), std::string::npos) << "wanted: " << c.message << "\ngot: " << message;
        EXPECT_EQ(message.rfind("test.npy: ", 0), 0u) << message;
    }
}

TEST(Npy, RejectsAFileCutAtEveryByte) {
    const double values[3] = {1, 2, 3};
    const Bytes whole = npyio::encode({Kind::Float, 8}, false, {3}, values, sizeof values);
    // Stops one short of the full size, so the cuts fall in the magic string, version, length
    // field, header text and data in turn.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        const std::string message = errorOf(cut);
        // Only the empty file has its own message. Even the single byte 0x93 counts as truncated
        // and not as some other format, since it agrees with the magic string so far.
        EXPECT_NE(message.find(n == 0 ? "the file is empty" : "truncated .npy file"), std::string::npos)
            << n << " bytes: " << message;
    }
    // The uncut file must be accepted, or the refusals above would prove nothing about the
    // cutting.
    EXPECT_EQ(read(whole).elements, 3u);
}

}  // namespace
