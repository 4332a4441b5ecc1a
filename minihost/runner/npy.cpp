/*
 * Reads .npy images from memory or from a file and writes them back, reporting problems by
 * throwing Error. Both ways of reading pass through parsePrefix, which finds the header text, and
 * parseLayout, which has HeaderParser read it and then checks the data size against the real
 * length. Only after that is element data copied or read, and big-endian elements are swapped
 * last. Writing starts from encodeHeader, whose output follows the same rules that the parser
 * enforces.
 */
#include "npy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "minihost/vokhost_outputs.h"

// Big-endian input alone is swapped after reading, and descr() labels multi-byte output '<'
// without converting it; both rely on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the reader keeps elements in the machine's little-endian order");

namespace npyio {

namespace {

const unsigned char kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
// Magic, two version bytes and the longest (4-byte) header length.
constexpr std::size_t kLongestPrefix = 12;

// Being noreturn, it can end a function that must return a value, as parseBool does through
// malformed().
[[noreturn]] void fail(const std::string& name, const std::string& what) {
    throw Error(name + ": " + what);
}

// Where the header text lies: after the magic, the version and the length.
struct Prefix {
    int major = 0;
    std::uint64_t prefixBytes = 0;  // magic + version + length field
    std::uint64_t headerBytes = 0;  // the dictionary text with its padding
};

// Checks magic, version and header length; `bytes` holds the first
// `available` bytes of a file of `fileLength` bytes.
Prefix parsePrefix(const unsigned char* bytes, std::size_t available, std::uint64_t fileLength,
                   const std::string& name) {
    if (available == 0) fail(name, "not a .npy file: the file is empty");
    // Compares only the bytes that exist, so a file cut off inside a correct magic string gets
    // past this and is reported as truncated below, while a wrong start is reported as not being
    // .npy.
    if (std::memcmp(bytes, kMagic, available < sizeof kMagic ? available : sizeof kMagic) != 0)
        fail(name, "not a .npy file: it does not start with the .npy magic string");
    if (available < 8) fail(name, "truncated .npy file: it ends inside the magic string and version");
    Prefix prefix;
    prefix.major = bytes[6];
    const int minor = bytes[7];
    if (prefix.major < 1 || prefix.major > 3 || minor != 0)
        fail(name, "unsupported .npy format version " + std::to_string(prefix.major) + "." +
                       std::to_string(minor) + " (1.0, 2.0 and 3.0 are supported)");
    const std::size_t lengthBytes = prefix.major == 1 ? 2 : 4;
    prefix.prefixBytes = 8 + lengthBytes;
    if (available < prefix.prefixBytes)
        fail(name, "truncated .npy file: it ends inside the header length");
    // The length is stored low byte first, so it is gathered from the last byte down: 0x76 0x00 in
    // a version 1 file gives 0, then 118.
    for (std::size_t i = lengthBytes; i-- > 0;)
        prefix.headerBytes = prefix.headerBytes << 8 | bytes[8 + i];
    // The subtraction cannot wrap, since at least prefixBytes bytes were available. This bound
    // also keeps a false length from making openFile allocate more than the file holds.
    if (prefix.headerBytes > fileLength - prefix.prefixBytes)
        fail(name, "truncated .npy file: the header claims " + std::to_string(prefix.headerBytes) +
                       " bytes but only " + std::to_string(fileLength - prefix.prefixBytes) +
                       " follow");
    return prefix;
}

// A parser for the header's literal dictionary, e.g.
//   {'descr': '<f8', 'fortran_order': False, 'shape': (3, 4), }
// followed by padding spaces and a newline.
class HeaderParser {
public:
    // Keeps pointers into the text and a reference to the name, so both must outlive the parser.
    HeaderParser(const char* text, std::size_t size, const std::string& name)
        : p_(text), end_(text + size), name_(name) {}

    // Fills dtype, fortranOrder and shape and leaves the other fields alone. Keys may come in any
    // order, but each of the three must appear exactly once and no other key is accepted.
    void parse(Array& array) {
        bool haveDescr = false, haveOrder = false, haveShape = false;
        skipSpace();
        expect('{', "the header does not start with '{'");
        for (;;) {
            skipSpace();
            // Tested at the top of the loop as well as after a value, so that the comma before the
            // closing brace in "(3, 4), }" is allowed.
            if (accept('}')) break;
            const std::string key = parseString("a key");
            skipSpace();
            expect(':', "expected ':' after '" + key + "'");
            skipSpace();
            if (key == "descr") {
                once(haveDescr, key);
                parseDescrValue(array);
            } else if (key == "fortran_order") {
                once(haveOrder, key);
                array.fortranOrder = parseBool(key);
            } else if (key == "shape") {
                once(haveShape, key);
                array.shape = parseShape();
            } else {
                malformed("unexpected key '" + key + "'");
            }
            skipSpace();
            if (accept('}')) break;
            expect(',', "expected ',' or '}' after the value of '" + key + "'");
        }
        skipSpace();
        if (p_ != end_) malformed("unexpected text after the closing '}'");
        if (!haveDescr) malformed("missing key 'descr'");
        if (!haveOrder) malformed("missing key 'fortran_order'");
        if (!haveShape) malformed("missing key 'shape'");
    }

    // Meaningful only after parse() has read 'descr'.
    bool bigEndian() const { return bigEndian_; }

private:
    [[noreturn]] void malformed(const std::string& what) const {
        fail(name_, "malformed .npy header: " + what);
    }
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // Moves forward only on a match, so a caller can go on to try something else at the same
    // place.
    bool accept(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    void expect(char c, const std::string& what) {
        if (!accept(c)) malformed(what);
    }
    void once(bool& seen, const std::string& key) const {
        if (seen) malformed("key '" + key + "' appears twice");
        seen = true;
    }
    bool acceptWord(const char* word) {
        const std::size_t n = std::strlen(word);
        // The length test comes first because the text need not have a terminator at end_; memcmp
        // must not read beyond it.
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    // A quoted string without escapes.
    std::string parseString(const char* what) {
        // Either quote character may open the string, and only the same one closes it. Escapes are
        // refused rather than decoded, so the returned text is exactly what stands between the
        // quotes.
        if (p_ == end_ || (*p_ != '\'' && *p_ != '"')) malformed(std::string("expected ") + what);
        const char quote = *p_++;
        const char* start = p_;
        while (p_ != end_ && *p_ != quote) {
            if (*p_ == '\\' || *p_ == '\n') malformed("unsupported character in a string");
            ++p_;
        }
        if (p_ == end_) malformed("unterminated string");
        std::string s(start, p_);
        ++p_;
        return s;
    }

    void parseDescrValue(Array& array) {
        if (p_ != end_ && *p_ == '[') malformed("structured dtypes are not supported");
        const std::string descr = parseString("a dtype string for 'descr'");
        std::string why;
        // parseDescr supplies a complete message, so it goes to fail() without the "malformed
        // header" wording.
        if (!parseDescr(descr, array.dtype, &bigEndian_, why)) fail(name_, why);
    }

    bool parseBool(const std::string& key) {
        if (acceptWord("True")) return true;
        if (acceptWord("False")) return false;
        malformed("the value of '" + key + "' must be True or False");
    }

    // A tuple of non-negative integers: (), (n,), (a, b), (a, b,) ...
    std::vector<std::int64_t> parseShape() {
        expect('(', "the value of 'shape' must be a tuple");
        std::vector<std::int64_t> shape;
        bool trailingComma = false;
        for (;;) {
            skipSpace();
            if (accept(')')) break;
            shape.push_back(parseExtent());
            skipSpace();
            // Kept after the loop to tell "(3,)" from "(3)". In the first the comma is taken and
            // the next pass meets ')', leaving this true; in the second it is false and the value
            // is refused.
            trailingComma = accept(',');
            if (trailingComma) continue;
            skipSpace();
            expect(')', "expected ',' or ')' in 'shape'");
            break;
        }
        // (n) is a parenthesised integer, not a tuple.
        if (shape.size() == 1 && !trailingComma) malformed("the value of 'shape' must be a tuple");
        return shape;
    }

    std::int64_t parseExtent() {
        if (p_ != end_ && *p_ == '-') malformed("negative extent in 'shape'");
        if (p_ == end_ || *p_ < '0' || *p_ > '9') malformed("expected an integer extent in 'shape'");
        // A single 0 is a valid extent; "03" is not.
        if (*p_ == '0' && end_ - p_ > 1 && p_[1] >= '0' && p_[1] <= '9')
            malformed("extent with a leading zero in 'shape'");
        std::int64_t value = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            const int digit = *p_++ - '0';
            // Tested before multiplying, because signed overflow is undefined. With value
            // 922337203685477580 a digit 7 passes and gives exactly the 64-bit maximum, while a
            // digit 8 lowers the limit to ...579 and is refused.
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                malformed("extent in 'shape' does not fit a 64-bit signed count");
            value = value * 10 + digit;
        }
        return value;
    }

    const char* p_;
    const char* end_;
    const std::string& name_;
    bool bigEndian_ = false;
};

// Parses the header text and checks the data size against the file length.
Header parseLayout(const Prefix& prefix, const char* text, std::uint64_t fileLength,
                   const std::string& name) {
    // Holds the parsed fields on their way into the Header; its data stays empty.
    Array array;
    array.majorVersion = prefix.major;
    HeaderParser parser(text, prefix.headerBytes, name);
    parser.parse(array);
    Header layout;
    layout.majorVersion = prefix.major;
    layout.bigEndian = parser.bigEndian();

    // A zero extent empties the array whatever the others are, so it is
    // looked for first and the product is formed only when none is zero.
    bool empty = false;
    // Shape (2^40, 2^40, 0) has no elements, yet multiplying from the left would overflow before
    // reaching the zero.
    for (std::int64_t e : array.shape) empty = empty || e == 0;
    // Starting from 1 gives the shape () its single element.
    array.elements = empty ? 0 : 1;
    if (!empty) {
        for (std::int64_t e : array.shape) {
            if (__builtin_mul_overflow(array.elements, static_cast<std::uint64_t>(e), &array.elements))
                fail(name, "the shape's element count does not fit 64 bits");
        }
    }
    // dtype.size counts a whole element, both parts of a complex one included: (3, 4) of <f8 needs
    // 12 * 8 = 96 bytes.
    if (__builtin_mul_overflow(array.elements, static_cast<std::uint64_t>(array.dtype.size),
                               &layout.dataBytes))
        fail(name, "the shape's data size does not fit 64 bits");
    layout.dtype = array.dtype;
    layout.fortranOrder = array.fortranOrder;
    layout.shape = array.shape;
    layout.elements = array.elements;
    layout.dataOffset = prefix.prefixBytes + prefix.headerBytes;
    // Cannot wrap: parsePrefix has checked that the header ends within the file. The data must
    // then fill the rest exactly, with neither missing nor extra bytes.
    const std::uint64_t body = fileLength - layout.dataOffset;
    if (body < layout.dataBytes)
        fail(name, "truncated .npy file: the header needs " + std::to_string(layout.dataBytes) +
                       " bytes of data but the file holds " + std::to_string(body));
    if (body > layout.dataBytes)
        fail(name, "malformed .npy file: " + std::to_string(body - layout.dataBytes) +
                       " bytes follow the " + std::to_string(layout.dataBytes) +
                       " bytes of data that the header describes");
    return layout;
}

std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string s = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(shape[i]);
    }
    // A one-element tuple needs its comma; parseShape refuses "(3)".
    if (shape.size() == 1) s += ",";
    return s + ")";
}

// Closes the descriptor on every way out, exceptions included. Setting fd to -1 hands the
// descriptor over to someone else.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

// The order mark is '|' for one-byte types and '<' for the rest, whatever order the data had when
// read, since swapping has already happened by then.
std::string Dtype::descr() const {
    const char type = kind == Kind::Bool       ? 'b'
                      : kind == Kind::Signed   ? 'i'
                      : kind == Kind::Unsigned ? 'u'
                      : kind == Kind::Float    ? 'f'
                                               : 'c';
    return std::string(1, size == 1 ? '|' : '<') + type + std::to_string(size);
}

// Writes dtype and bigEndian only on success. `why` is filled even then, so it should be read only
// after a false result.
bool parseDescr(const std::string& descr, Dtype& dtype, bool* bigEndian, std::string& why) {
    static const struct {
        const char* code;
        Kind kind;
        std::size_t size;
    } known[] = {
        {"b1", Kind::Bool, 1},      {"i1", Kind::Signed, 1},    {"u1", Kind::Unsigned, 1},
        {"i2", Kind::Signed, 2},    {"u2", Kind::Unsigned, 2},  {"i4", Kind::Signed, 4},
        {"u4", Kind::Unsigned, 4},  {"i8", Kind::Signed, 8},    {"u8", Kind::Unsigned, 8},
        {"f4", Kind::Float, 4},     {"f8", Kind::Float, 8},     {"c8", Kind::Complex, 8},
        {"c16", Kind::Complex, 16},
    };
    why = "unsupported dtype '" + descr +
          "' (supported: bool, int8 to int64, uint8 to uint64, float32, float64, complex64, complex128)";
    if (descr.size() < 2) return false;
    const char order = descr[0];
    const std::string code = descr.substr(1);
    for (const auto& k : known) {
        // The whole code must match, so "<f16" is not taken for a known type with something after
        // it.
        if (code != k.code) continue;
        // One-byte types have no byte order; numpy writes '|' for them.
        const bool orderValid = k.size == 1 ? (order == '|' || order == '<' || order == '>' || order == '=')
                                            : (order == '<' || order == '>');
        // '=' is accepted for one-byte types alone: "=i1" passes and "=f8" is refused. A one-byte
        // type marked '>' is still reported as not big-endian.
        if (!orderValid) {
            why = "dtype '" + descr + "' has an invalid byte order '" + std::string(1, order) + "'";
            return false;
        }
        dtype.kind = k.kind;
        dtype.size = k.size;
        *bigEndian = order == '>' && k.size > 1;
        return true;
    }
    return false;
}

// Reads at explicit offsets with pread, so the descriptor's own position neither matters nor
// moves. It either fills the whole range or throws; a size of 0 does nothing.
void readExactly(int fd, void* into, std::uint64_t size, std::uint64_t offset, const std::string& name) {
    auto* out = static_cast<unsigned char*>(into);
    while (size > 0) {
        // Caps a request at 1 GiB. pread may also return less than asked, so the loop carries on
        // from wherever it stopped.
        const std::size_t chunk = size < (std::uint64_t(1) << 30) ? size : (std::size_t(1) << 30);
        const ssize_t got = pread(fd, out, chunk, static_cast<off_t>(offset));
        // Interrupted before anything was read, so the same range is asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(name, std::string("cannot read: ") + std::strerror(errno));
        // Zero means end of file, which happens when the file shrinks after its length was taken.
        // Without this check the loop would never end.
        if (got == 0) fail(name, "truncated .npy file: it ended while it was being read");
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::uint64_t>(got);
    }
}

void swapBytes(void* data, std::size_t bytes, const Dtype& dtype) {
    // A complex element is two numbers, each swapped by itself. Reversing all 16 bytes of a c16
    // element would also exchange its real and imaginary parts.
    const std::size_t word = dtype.kind == Kind::Complex ? dtype.size / 2 : dtype.size;
    if (word < 2) return;
    auto* d = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i + word <= bytes; i += word) {
        for (std::size_t a = i, b = i + word - 1; a < b; ++a, --b) std::swap(d[a], d[b]);
    }
}

namespace {

Array arrayOf(const Header& header) {
    Array array;
    array.majorVersion = header.majorVersion;
    array.dtype = header.dtype;
    array.fortranOrder = header.fortranOrder;
    array.shape = header.shape;
    array.elements = header.elements;
    return array;
}

}  // namespace

// The data is copied, so the caller's buffer is not needed once this returns. The name serves only
// for error messages.
Array readMemory(const void* bytes, std::size_t size, const std::string& name) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    const Prefix prefix = parsePrefix(p, size, size, name);
    const Header header = parseLayout(prefix, reinterpret_cast<const char*>(p + prefix.prefixBytes), size, name);
    Array array = arrayOf(header);
    array.data.assign(p + header.dataOffset, p + header.dataOffset + header.dataBytes);
    if (header.bigEndian) swapBytes(array.data.data(), array.data.size(), array.dtype);
    return array;
}

// Returns an open descriptor that the caller must close, with the header filled in. No element has
// been read: the data starts at header.dataOffset and is still in the file's byte order, so a
// caller must apply swapBytes when header.bigEndian is set.
int openFile(const std::string& path, Header& header) {
    // O_NONBLOCK: opening a FIFO or a device must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail(path, std::string("cannot open: ") + std::strerror(errno));
    FileCloser closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) fail(path, std::string("cannot read: ") + std::strerror(errno));
    // Pipes and devices are turned away here, because every later size check relies on st_size
    // being the real length.
    if (!S_ISREG(st.st_mode)) fail(path, "not a regular file");
    const auto fileLength = static_cast<std::uint64_t>(st.st_size);

    unsigned char head[kLongestPrefix];
    // A file shorter than 12 bytes is read only as far as it goes, and parsePrefix decides whether
    // that is enough. In a version 1 file the last two of the 12 bytes already belong to the
    // header text, which is read again from its start below.
    const std::size_t available = fileLength < kLongestPrefix ? fileLength : kLongestPrefix;
    readExactly(fd, head, available, 0, path);
    const Prefix prefix = parsePrefix(head, available, fileLength, path);
    std::string text(prefix.headerBytes, '\0');
    readExactly(fd, &text[0], prefix.headerBytes, prefix.prefixBytes, path);
    header = parseLayout(prefix, text.data(), fileLength, path);
    // Nothing after this can throw, so the descriptor passes to the caller.
    closer.fd = -1;
    return fd;
}

Array readFile(const std::string& path) {
    Header header;
    // The closer takes over the descriptor at once, so a failed allocation or read below still
    // closes it.
    FileCloser closer{openFile(path, header)};
    Array array = arrayOf(header);
    array.data.resize(header.dataBytes);
    readExactly(closer.fd, array.data.data(), header.dataBytes, header.dataOffset, path);
    if (header.bigEndian) swapBytes(array.data.data(), array.data.size(), array.dtype);
    return array;
}

std::vector<unsigned char> encodeHeader(const Dtype& dtype, bool fortranOrder,
                                        const std::vector<std::int64_t>& shape) {
    std::string header = "{'descr': '" + dtype.descr() + "', 'fortran_order': " +
                         (fortranOrder ? "True" : "False") + ", 'shape': " + shapeText(shape) + ", }";
    // Pad with spaces so that the data starts on a 64-byte boundary; the
    // newline ends the header.
    std::size_t prefixBytes = 10;
    // Version 1 stores the header length in two bytes, so a padded header above 65535 bytes needs
    // version 2 with its four-byte field.
    if ((header.size() + 1 + prefixBytes + 63) / 64 * 64 - prefixBytes > 0xffff) prefixBytes = 12;
    // For <f8, Fortran order and shape (3, 4) the dictionary has 58 characters: 10 + 58 + 1 rounds
    // up to 128, so 59 spaces are added and the stored length is 118.
    const std::size_t total = (prefixBytes + header.size() + 1 + 63) / 64 * 64;
    header.append(total - prefixBytes - header.size() - 1, ' ');
    header += '\n';

    std::vector<unsigned char> out(kMagic, kMagic + sizeof kMagic);
    out.push_back(prefixBytes == 10 ? 1 : 2);
    out.push_back(0);
    const std::size_t headerBytes = header.size();
    // Low byte first, the order in which parsePrefix expects it; the field is 2 or 4 bytes wide.
    for (std::size_t i = 0; i < prefixBytes - 8; ++i) out.push_back(static_cast<unsigned char>(headerBytes >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    return out;
}

std::vector<unsigned char> encode(const Dtype& dtype, bool fortranOrder,
                                  const std::vector<std::int64_t>& shape, const void* data,
                                  std::size_t dataBytes) {
    std::vector<unsigned char> out = encodeHeader(dtype, fortranOrder, shape);
    const auto* d = static_cast<const unsigned char*>(data);
    // With no bytes to add, `data` is not touched and may be null.
    if (dataBytes) out.insert(out.end(), d, d + dataBytes);
    return out;
}

void writeFile(const std::string& path, const Dtype& dtype, bool fortranOrder,
               const std::vector<std::int64_t>& shape, const void* data, std::size_t dataBytes) {
    const char* paths[] = {path.c_str()};
    vhOutputs* set = vhOutputsOpen(1, paths, 0, nullptr, nullptr);
    const std::vector<unsigned char> header = encodeHeader(dtype, fortranOrder, shape);
    // The chain stops at the first failure, so the commit is reached only when header and data
    // have both been written.
    const bool done = set != nullptr && vhOutputsWrite(set, 0, header.data(), header.size()) == 0 &&
                      vhOutputsWrite(set, 0, data, dataBytes) == 0 && vhOutputsCommit(set) == 0;
    // The message is copied before vhOutputsAbandon, so that call cannot change what is reported.
    const std::string why = done ? std::string() : vhOutputsLastError();
    vhOutputsAbandon(set);
    if (!done) throw Error(why);
}

}  // namespace npyio
