#include "host_arrays.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "minihost/vokhost_outputs.h"

namespace vokhost {

namespace {

// Element types and host classes, both ways. For complex types the class is
// that of each part.
const struct {
    npyio::Kind kind;
    std::size_t size;
    kaClassID classID;
} kTypes[] = {
    {npyio::Kind::Float, 8, kaDOUBLE_CLASS},     {npyio::Kind::Complex, 16, kaDOUBLE_CLASS},
    {npyio::Kind::Float, 4, kaSINGLE_CLASS},     {npyio::Kind::Complex, 8, kaSINGLE_CLASS},
    {npyio::Kind::Bool, 1, kaLOGICAL_CLASS},     {npyio::Kind::Signed, 1, kaINT8_CLASS},
    {npyio::Kind::Unsigned, 1, kaUINT8_CLASS},   {npyio::Kind::Signed, 2, kaINT16_CLASS},
    {npyio::Kind::Unsigned, 2, kaUINT16_CLASS},  {npyio::Kind::Signed, 4, kaINT32_CLASS},
    {npyio::Kind::Unsigned, 4, kaUINT32_CLASS},  {npyio::Kind::Signed, 8, kaINT64_CLASS},
    {npyio::Kind::Unsigned, 8, kaUINT64_CLASS},
};

// The buffer that file data passes through: small enough to stay in the
// caches while a band of it is transposed.
constexpr std::size_t kBufferBytes = std::size_t(1) << 18;
// Columns of a band placed together, so that the rows written for each stay
// in the cache across the band.
constexpr std::size_t kTile = 32;

HostArrayPtr create(kaClassID classID, bool complex, const std::vector<std::int64_t>& dims,
                    const std::string& name) {
    kaArray* array = vhArrayCreate(classID, complex ? 1 : 0, static_cast<std::int32_t>(dims.size()), dims.data());
    if (array == nullptr) throw std::runtime_error(name + ": cannot make a host array: " + vhLastError());
    return HostArrayPtr(array);
}

// Reads `bytes` of the file's data starting `offset` bytes into it.
using Source = std::function<void(void* into, std::uint64_t bytes, std::uint64_t offset)>;

// Where elements go: one block, or for complex data two, each element split
// into its real half and its imaginary half.
struct Blocks {
    unsigned char* re;
    unsigned char* im;  // null unless complex
    std::size_t part;   // bytes of one (half-)element in a block
};

// Puts `count` consecutive file elements at host elements first, first +
// stride, ...
template <std::size_t N, bool Split>
void putRun(const Blocks& b, const unsigned char* src, std::size_t first, std::size_t stride, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k, src += (Split ? 2 * N : N)) {
        const std::size_t at = (first + k * stride) * N;
        std::memcpy(b.re + at, src, N);
        if (Split) std::memcpy(b.im + at, src + N, N);
    }
}

template <std::size_t N, bool Split>
void putBand(const Blocks& b, const unsigned char* buf, const std::vector<std::size_t>& rowAt, std::size_t rows,
             std::size_t segment, std::size_t column0, std::size_t stride) {
    const std::size_t elem = Split ? 2 * N : N;
    for (std::size_t t = 0; t < segment; t += kTile) {
        const std::size_t width = std::min(kTile, segment - t);
        for (std::size_t r = 0; r < rows; ++r)
            putRun<N, Split>(b, buf + (r * segment + t) * elem, rowAt[r] + (column0 + t) * stride, stride, width);
    }
}

using BandFn = void (*)(const Blocks&, const unsigned char*, const std::vector<std::size_t>&, std::size_t,
                        std::size_t, std::size_t, std::size_t);

BandFn bandFor(std::size_t part, bool split) {
    switch (part) {
        case 1: return split ? putBand<1, true> : putBand<1, false>;
        case 2: return split ? putBand<2, true> : putBand<2, false>;
        case 4: return split ? putBand<4, true> : putBand<4, false>;
        default: return split ? putBand<8, true> : putBand<8, false>;
    }
}

// Fills a new host array's blocks with a file's elements.
//
// In Fortran order (and for fewer than two extents) file order is host
// order: real data is read straight into the block, complex data through
// the buffer into its two blocks. In C order the file is P rows (every index
// but the last, the last of them fastest) of L elements (the last index);
// element (p, j) goes to host element offset(p) + j * P, where offset(p) is
// the Fortran offset of p's indices among the first extents. A band of
// whole rows (or, for very long rows, a piece of one) is read into the
// buffer and placed a tile of columns at a time.
void fill(kaArray* array, const npyio::Header& h, const Source& read, const std::string& name) {
    if (h.elements == 0) return;
    const bool split = h.dtype.kind == npyio::Kind::Complex;
    const std::size_t elem = h.dtype.size;
    const Blocks blocks{static_cast<unsigned char*>(kaGetRealData(array)),
                        static_cast<unsigned char*>(split ? kaGetImagData(array) : nullptr),
                        split ? elem / 2 : elem};
    if (blocks.re == nullptr || (split && blocks.im == nullptr))
        throw std::runtime_error(name + ": the host array has no block for its data");
    const BandFn band = bandFor(blocks.part, split);
    const std::size_t bufferElems = std::max<std::size_t>(1, kBufferBytes / elem);
    std::vector<unsigned char> buffer;
    const std::size_t n = static_cast<std::size_t>(h.elements);

    if (h.fortranOrder || h.shape.size() < 2) {
        if (!split) {
            read(blocks.re, h.dataBytes, 0);
            if (h.bigEndian) npyio::swapBytes(blocks.re, h.dataBytes, h.dtype);
            return;
        }
        buffer.resize(std::min(n, bufferElems) * elem);
        const std::vector<std::size_t> start = {0};
        for (std::size_t e = 0; e < n; e += bufferElems) {
            const std::size_t count = std::min(bufferElems, n - e);
            read(buffer.data(), count * elem, e * elem);
            if (h.bigEndian) npyio::swapBytes(buffer.data(), count * elem, h.dtype);
            band(blocks, buffer.data(), start, 1, count, e, 1);
        }
        return;
    }

    const std::size_t last = h.shape.size() - 1;
    const std::size_t L = static_cast<std::size_t>(h.shape[last]);
    const std::size_t P = n / L;
    // Fortran strides of the first extents, and the running index of a row.
    std::vector<std::size_t> stride(last), index(last, 0);
    for (std::size_t d = 0, s = 1; d < last; ++d) {
        stride[d] = s;
        s *= static_cast<std::size_t>(h.shape[d]);
    }
    std::size_t rowOffset = 0;
    const std::size_t bandRows = std::max<std::size_t>(1, bufferElems / L);
    const std::size_t segment = std::min(L, bufferElems);
    buffer.resize(bandRows * segment * elem);
    std::vector<std::size_t> rowAt(bandRows);
    for (std::size_t p0 = 0; p0 < P; p0 += bandRows) {
        const std::size_t rows = std::min(bandRows, P - p0);
        for (std::size_t r = 0; r < rows; ++r) {
            rowAt[r] = rowOffset;
            for (std::size_t d = last; d-- > 0;) {
                rowOffset += stride[d];
                if (++index[d] < static_cast<std::size_t>(h.shape[d])) break;
                rowOffset -= stride[d] * index[d];
                index[d] = 0;
            }
        }
        // Whole rows when a band holds several; pieces of one row otherwise.
        for (std::size_t j0 = 0; j0 < L; j0 += segment) {
            const std::size_t width = std::min(segment, L - j0);
            read(buffer.data(), rows * width * elem, (p0 * L + j0) * elem);
            if (h.bigEndian) npyio::swapBytes(buffer.data(), rows * width * elem, h.dtype);
            band(blocks, buffer.data(), rowAt, rows, width, j0, P);
        }
    }
}

HostArrayPtr createFor(const npyio::Header& h, const std::string& name) {
    kaClassID classID = kaUNKNOWN_CLASS;
    for (const auto& t : kTypes)
        if (t.kind == h.dtype.kind && t.size == h.dtype.size) classID = t.classID;
    std::vector<std::int64_t> dims = h.shape;
    if (dims.empty()) dims = {1, 1};
    if (dims.size() == 1) dims.push_back(1);
    return create(classID, h.dtype.kind == npyio::Kind::Complex, dims, name);
}

struct Closer {
    int fd;
    ~Closer() { close(fd); }
};

// Chunks of an array's .npy image, header first, handed to `put`.
void emitNpy(const kaArray* array, const std::function<void(const void*, std::size_t)>& put) {
    const kaClassID classID = static_cast<kaClassID>(vhArrayClass(array));
    const bool complex = vhArrayIsComplex(array) != 0;
    npyio::Dtype dtype;
    bool known = false;
    for (const auto& t : kTypes) {
        const bool complexType = t.kind == npyio::Kind::Complex;
        if (t.classID == classID && complexType == complex) {
            dtype = {t.kind, t.size};
            known = true;
            break;
        }
    }
    if (!known) throw std::runtime_error("the result has class " + std::to_string(classID) +
                                         ", which has no .npy type");
    const std::int32_t ndim = vhArrayNumberOfDimensions(array);
    const std::int64_t* dims = vhArrayDimensions(array);
    const std::vector<std::int64_t> shape(dims, dims + ndim);
    std::size_t n = 1;
    for (std::int64_t e : shape) n *= static_cast<std::size_t>(e);

    const std::vector<unsigned char> header = npyio::encodeHeader(dtype, true, shape);
    put(header.data(), header.size());
    if (n == 0) return;
    const auto* re = static_cast<const unsigned char*>(kaGetRealData(array));
    if (!complex) {
        // Fortran order is the host's own: the block goes out as it stands.
        const std::size_t bytes = n * dtype.size, chunk = std::size_t(1) << 24;
        for (std::size_t done = 0; done < bytes; done += chunk) put(re + done, std::min(chunk, bytes - done));
        return;
    }
    const auto* im = static_cast<const unsigned char*>(kaGetImagData(array));
    const std::size_t part = dtype.size / 2;
    const std::size_t per = kBufferBytes / dtype.size;
    std::vector<unsigned char> buffer(std::min(n, per) * dtype.size);
    for (std::size_t e = 0; e < n; e += per) {
        const std::size_t count = std::min(per, n - e);
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(&buffer[k * dtype.size], re + (e + k) * part, part);
            std::memcpy(&buffer[k * dtype.size + part], im + (e + k) * part, part);
        }
        put(buffer.data(), count * dtype.size);
    }
}

}  // namespace

HostArrayPtr arrayFromNpy(const npyio::Array& npy, const std::string& name) {
    npyio::Header h;
    h.dtype = npy.dtype;
    h.fortranOrder = npy.fortranOrder;
    h.shape = npy.shape;
    h.elements = npy.elements;
    h.dataBytes = npy.data.size();
    HostArrayPtr array = createFor(h, name);
    fill(array.get(), h, [&](void* into, std::uint64_t bytes, std::uint64_t offset) {
        std::memcpy(into, npy.data.data() + offset, static_cast<std::size_t>(bytes));
    }, name);
    return array;
}

HostArrayPtr arrayFromNpyFile(const std::string& path) {
    npyio::Header h;
    const Closer closer{npyio::openFile(path, h)};
    HostArrayPtr array = createFor(h, path);
    fill(array.get(), h, [&](void* into, std::uint64_t bytes, std::uint64_t offset) {
        npyio::readExactly(closer.fd, into, bytes, h.dataOffset + offset, path);
    }, path);
    return array;
}

HostArrayPtr arrayFromLiteral(const Literal& literal, const std::string& name) {
    HostArrayPtr array = create(kaDOUBLE_CLASS, literal.complex, {literal.rows, literal.cols}, name);
    vhArrayCopyIn(array.get(), literal.re.data(), literal.complex ? literal.im.data() : nullptr, 0);
    return array;
}

std::vector<unsigned char> npyImage(const kaArray* array) {
    std::vector<unsigned char> out;
    emitNpy(array, [&](const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        out.insert(out.end(), p, p + size);
    });
    return out;
}

void writeNpy(vhOutputs* outputs, std::int32_t index, const kaArray* array) {
    emitNpy(array, [&](const void* data, std::size_t size) {
        if (vhOutputsWrite(outputs, index, data, size) != 0) throw std::runtime_error(vhOutputsLastError());
    });
}

}  // namespace vokhost
