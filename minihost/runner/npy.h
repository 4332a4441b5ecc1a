// Reading and writing `.npy` files (format versions 1.0, 2.0 and 3.0).
//
// A file is a 6-byte magic string, two version bytes, a header length (2
// bytes little-endian in version 1.0, 4 bytes in 2.0 and 3.0), a header that
// is a literal dictionary with exactly the keys 'descr', 'fortran_order' and
// 'shape', and then the elements, packed, in C or Fortran order.
//
// Every header field is checked, and the data size (the product of the
// extents times the element size) is compared with the file's length, before
// any data is read; nothing past the file is ever read. An extent may be as
// large as a 64-bit signed count allows, so an array with a zero extent beside
// a huge one is valid with an empty body.
//
// Big-endian files ('>' byte order) are accepted and their elements are
// byte-swapped on reading, so an Array always holds little-endian elements;
// the writer writes little-endian only.
#ifndef MINIHOST_RUNNER_NPY_H
#define MINIHOST_RUNNER_NPY_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace npyio {

// A problem with a file, its message starting with the file's name.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Kind { Bool, Signed, Unsigned, Float, Complex };

// One of the element types the reader knows: bool (1 byte), signed and
// unsigned integers (1, 2, 4, 8), floats (4, 8) and complex pairs (8, 16:
// real part first, each half a float of half the size).
struct Dtype {
    Kind kind = Kind::Float;
    std::size_t size = 8;  // bytes per element, both halves for complex

    bool operator==(const Dtype& other) const { return kind == other.kind && size == other.size; }
    // The little-endian descr string that the writer uses, e.g. "<f8", "|b1".
    std::string descr() const;
};

// Parses a descr string such as "<f8", ">i4" or "|b1". Sets *bigEndian for a
// '>' byte order. Returns false for a type it does not know.
bool parseDescr(const std::string& descr, Dtype& dtype, bool* bigEndian, std::string& why);

struct Array {
    int majorVersion = 1;
    Dtype dtype;
    bool fortranOrder = false;
    std::vector<std::int64_t> shape;  // () for a scalar
    std::uint64_t elements = 0;       // product of the extents (1 for a scalar)
    std::vector<unsigned char> data;  // elements * dtype.size bytes, little-endian
};

// A file's header: what its data is and where it lies.
struct Header {
    int majorVersion = 1;
    Dtype dtype;
    bool fortranOrder = false;
    bool bigEndian = false;
    std::vector<std::int64_t> shape;
    std::uint64_t elements = 0;
    std::uint64_t dataOffset = 0;  // from the start of the file
    std::uint64_t dataBytes = 0;   // elements * dtype.size, exactly what follows
};

// Opens a file for reading without waiting on it (a FIFO or a device is
// refused at once, as is anything but a regular file) and reads its header,
// checking it against the file's length. Returns the open descriptor, which
// the caller closes. Throws Error naming `path`.
int openFile(const std::string& path, Header& header);
// Reads exactly `size` bytes at `offset`, or throws Error naming `name`.
void readExactly(int fd, void* into, std::uint64_t size, std::uint64_t offset, const std::string& name);
// Turns `bytes` of big-endian elements into little-endian ones, each half of
// a complex pair on its own.
void swapBytes(void* data, std::size_t bytes, const Dtype& dtype);

// Reads a whole file. Throws Error naming `path`.
Array readFile(const std::string& path);
// Reads a file image held in memory; `name` goes into the error messages.
Array readMemory(const void* bytes, std::size_t size, const std::string& name);

// The file image of an array: version 1.0 (2.0 when the header does not fit
// a 16-bit length), header padded with spaces to a multiple of 64 bytes and
// ended by a newline. data must hold product(shape) * dtype.size bytes.
std::vector<unsigned char> encode(const Dtype& dtype, bool fortranOrder,
                                  const std::vector<std::int64_t>& shape, const void* data,
                                  std::size_t dataBytes);
// The magic, version, length and padded header that come before the data.
std::vector<unsigned char> encodeHeader(const Dtype& dtype, bool fortranOrder,
                                        const std::vector<std::int64_t>& shape);
// Writes encode(...) to path, replacing it whole or not at all (see
// minihost/vokhost_outputs.h). Throws Error naming `path`.
void writeFile(const std::string& path, const Dtype& dtype, bool fortranOrder,
               const std::vector<std::int64_t>& shape, const void* data, std::size_t dataBytes);

}  // namespace npyio

#endif
