// The C interface's array half: host arrays made from, and read back into,
// caller buffers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "entry_guard.h"
#include "minihost/vokhost.h"
#include "host_array.h"
#include "request_context.h"

using minihost::HostArray;
using minihost::hostArray;

namespace {

// Static texts only, so that setting it never fails.
thread_local const char* lastError = "";

// The failure of a guarded body, for the functions that give null or 1:
// its message in vhLastError().
constexpr const char* kNoMemory = "out of memory";
const char* failureText(const minihost::Failure& failure) noexcept {
    return std::strcmp(failure.identifier, VH_OUT_OF_MEMORY) == 0 ? kNoMemory : "the host failed";
}
// Handed to guard by the functions that return an array: it records the text and supplies the null
// they return on failure.
kaArray* noArray(const minihost::Failure& failure) noexcept {
    lastError = failureText(failure);
    return nullptr;
}
int failed(const minihost::Failure& failure) noexcept {
    lastError = failureText(failure);
    return 1;
}

// Visits every element once, giving its offset in column-major order and in
// row-major order; the array has at least one element.
template <typename Visit>
void forEachElement(const std::vector<std::int64_t>& dims, Visit visit) {
    // nd must be at least 1, since nd - 1 below would wrap round for an empty dims. A zero extent
    // would never match in the carry loop, so callers turn empty arrays away first.
    const std::size_t nd = dims.size();
    std::vector<std::int64_t> index(nd, 0);
    std::vector<std::size_t> cStride(nd, 1);
    // Row-major strides in elements, built from the last dimension backwards. For dims {2, 3} they
    // are {3, 1}, and visit gets (0,0), (1,3), (2,1), (3,4), (4,2), (5,5).
    for (std::size_t d = nd - 1; d-- > 0;) cStride[d] = cStride[d + 1] * static_cast<std::size_t>(dims[d + 1]);
    std::size_t fOffset = 0;
    for (;;) {
        std::size_t cOffset = 0;
        for (std::size_t d = 0; d < nd; ++d) cOffset += static_cast<std::size_t>(index[d]) * cStride[d];
        visit(fOffset, cOffset);
        ++fOffset;
        // Steps the index like an odometer with the first dimension fastest: a dimension that
        // reaches its extent goes back to 0 and carries into the next. A carry out of the last one
        // leaves d at nd, which ends the walk.
        std::size_t d = 0;
        while (d < nd && ++index[d] == dims[d]) index[d++] = 0;
        if (d == nd) return;
    }
}

// Fills Fortran-order host blocks from a caller's strided elements: element
// (i0, i1, ...) is read at byte offset i0*strides[0] + i1*strides[1] + ...
// from src (and, for a second block, from src2 at the same offsets). Strides
// may be negative or zero. Runs along the first dimension are copied whole
// when they are contiguous; otherwise bands of columns are moved row by row
// (below), so that both the reads across a row and the writes down the
// columns stay within a few cache lines.
// Only columns [first, last) (counted over dims[1..] in Fortran order) are
// filled, so that threads may each fill columns of their own.
template <std::size_t Size>
void gatherStrided(const std::vector<std::int64_t>& dims, const std::int64_t* strides,
                   unsigned char* dst, const unsigned char* src, unsigned char* dst2,
                   const unsigned char* src2, std::int64_t first, std::int64_t last) {
    constexpr std::int64_t kBand = 64;
    const std::size_t nd = dims.size();
    const std::int64_t rows = dims[0];
    // This return also keeps a zero extent in dims[1..] away from the modulo below, because
    // columnCount is then 0 and no valid range of columns is left.
    if (rows == 0 || last <= first) return;
    const std::int64_t s0 = strides[0];
    // Source offset of the next column, its index over dims[1..] counted in
    // Fortran order.
    std::vector<std::int64_t> index(nd, 0);
    std::int64_t offset = 0;
    // Takes first apart into one index per later dimension, the remainder by each extent in turn.
    // With dims {4, 3, 5} and first 7, index[1] is 7 % 3 = 1 and index[2] is 2 % 5 = 2, so offset
    // starts at strides[1] + 2*strides[2].
    for (std::size_t d = 1, rest = static_cast<std::size_t>(first); d < nd; ++d) {
        index[d] = static_cast<std::int64_t>(rest % static_cast<std::size_t>(dims[d]));
        rest /= static_cast<std::size_t>(dims[d]);
        offset += index[d] * strides[d];
    }
    const std::int64_t columns = last;
    // Moves offset on by one column without multiplying out the whole index. When a dimension
    // wraps, the dims[d] steps it took are undone before the next one advances: with extent 3 and
    // stride 8, the third step brings offset up to 24 and 24 comes off again.
    auto nextColumn = [&] {
        for (std::size_t d = 1; d < nd; ++d) {
            offset += strides[d];
            if (++index[d] < dims[d]) return;
            offset -= strides[d] * dims[d];
            index[d] = 0;
        }
    };
    const std::size_t columnBytes = static_cast<std::size_t>(rows) * Size;
    if (s0 == static_cast<std::int64_t>(Size)) {
        for (std::int64_t c = first; c < columns; ++c, nextColumn()) {
            // c counts from the start of the array, not from first, so calls with disjoint ranges
            // write disjoint parts of dst.
            std::memcpy(dst + c * columnBytes, src + offset, columnBytes);
            if (dst2) std::memcpy(dst2 + c * columnBytes, src2 + offset, columnBytes);
        }
        return;
    }
    // Zero and negative strides fail the s0 > 0 test and go to the banded loop, which does not
    // depend on the sign.
    if (s0 > 0 && s0 <= static_cast<std::int64_t>(2 * Size)) {
        // Columns nearly contiguous (interleaved pairs): read them in order.
        for (std::int64_t c = first; c < columns; ++c, nextColumn()) {
            unsigned char* to = dst + c * columnBytes;
            for (std::int64_t i = 0; i < rows; ++i)
                std::memcpy(to + i * Size, src + offset + i * s0, Size);
            if (dst2) {
                unsigned char* to2 = dst2 + c * columnBytes;
                for (std::int64_t i = 0; i < rows; ++i)
                    std::memcpy(to2 + i * Size, src2 + offset + i * s0, Size);
            }
        }
        return;
    }
    // A band of kBand columns at a time, kRows rows at a time: each column
    // of the band gets a whole cache line at once. Row by row, the band's
    // column streams (a power of two of bytes apart for many extents) would
    // share one set of L1 and evict each other on every store.
    constexpr std::int64_t kRows = 64 / static_cast<std::int64_t>(Size);
    std::int64_t bandOffsets[kBand];
    for (std::int64_t c0 = first; c0 < columns; c0 += kBand) {
        const std::int64_t cn = std::min(kBand, columns - c0);
        // nextColumn only goes forwards, while each group of rows returns to the same columns, so
        // the band's starting offsets are kept.
        for (std::int64_t j = 0; j < cn; ++j, nextColumn()) bandOffsets[j] = offset;
        unsigned char* to = dst + static_cast<std::size_t>(c0 * rows) * Size;
        unsigned char* to2 = dst2 ? dst2 + static_cast<std::size_t>(c0 * rows) * Size : nullptr;
        for (std::int64_t i0 = 0; i0 < rows; i0 += kRows) {
            const std::int64_t i1 = std::min(rows, i0 + kRows);
            for (std::int64_t j = 0; j < cn; ++j) {
                // Copying by bytes with a fixed Size asks no alignment of the caller's buffer,
                // whose strides may be any number of bytes.
                for (std::int64_t i = i0; i < i1; ++i)
                    std::memcpy(to + static_cast<std::size_t>(j * rows + i) * Size,
                                src + bandOffsets[j] + i * s0, Size);
                if (to2) {
                    for (std::int64_t i = i0; i < i1; ++i)
                        std::memcpy(to2 + static_cast<std::size_t>(j * rows + i) * Size,
                                    src2 + bandOffsets[j] + i * s0, Size);
                }
            }
        }
    }
}

// The number of runs along the first dimension: 15 for {4, 3, 5}, 1 for a single dimension, 0 once
// a later extent is 0.
std::int64_t columnCount(const std::vector<std::int64_t>& dims) {
    std::int64_t columns = 1;
    for (std::size_t d = 1; d < dims.size(); ++d) columns *= dims[d];
    return columns;
}

// Turns the run-time element size into a template argument, so that each memcpy of an element has
// a constant length. Sizes other than 1, 2 and 4 are moved as 8 bytes.
void gatherStrided(std::size_t size, const std::vector<std::int64_t>& dims,
                   const std::int64_t* strides, void* dst, const void* src, void* dst2,
                   const void* src2, std::int64_t first, std::int64_t last) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* d2 = static_cast<unsigned char*>(dst2);
    const auto* s = static_cast<const unsigned char*>(src);
    const auto* s2 = static_cast<const unsigned char*>(src2);
    switch (size) {
        case 1: gatherStrided<1>(dims, strides, d, s, d2, s2, first, last); break;
        case 2: gatherStrided<2>(dims, strides, d, s, d2, s2, first, last); break;
        case 4: gatherStrided<4>(dims, strides, d, s, d2, s2, first, last); break;
        default: gatherStrided<8>(dims, strides, d, s, d2, s2, first, last); break;
    }
}

void gatherStrided(std::size_t size, const std::vector<std::int64_t>& dims,
                   const std::int64_t* strides, void* dst, const void* src, void* dst2,
                   const void* src2) {
    gatherStrided(size, dims, strides, dst, src, dst2, src2, 0, columnCount(dims));
}

// Byte strides of a C-order buffer with these extents.
std::vector<std::int64_t> cOrderStrides(const std::vector<std::int64_t>& dims, std::size_t size) {
    std::vector<std::int64_t> strides(dims.size(), static_cast<std::int64_t>(size));
    // For dims {2, 3} and size 8 this gives {24, 8}: a step down a column skips a whole row of the
    // caller's buffer. dims must not be empty, since its size less one would wrap.
    for (std::size_t d = dims.size() - 1; d-- > 0;) strides[d] = strides[d + 1] * dims[d + 1];
    return strides;
}

// Sets the error itself, so a caller that gets true just returns 1. The functions that copy in
// call it before they write anything.
bool refuseBorrowed(const HostArray& array) {
    if (!array.borrowed()) return false;
    lastError = "a borrowed array is never written";
    return true;
}

int noImaginaryBlock() {
    lastError = "the array has no imaginary block";
    return 1;
}

// Copies one block between Fortran-order host storage and a caller buffer.
void copyBlock(const HostArray& array, void* hostBlock, void* callerBlock, int order, bool in) {
    const std::size_t size = minihost::classElementSize(array.classID);
    if (array.elements == 0) return;
    auto* host = static_cast<unsigned char*>(hostBlock);
    auto* caller = static_cast<unsigned char*>(callerBlock);
    // Order 0 means the host's own order, and any other value means row-major. With fewer than two
    // dimensions both are the same sequence, so one copy does.
    if (order == 0 || array.dims64.size() < 2) {
        if (in) std::memcpy(host, caller, array.elements * size);
        else std::memcpy(caller, host, array.elements * size);
        return;
    }
    if (in) {
        // Reading a row-major buffer is a strided gather, so this direction gets the banded loops;
        // the temporary strides live until the call returns.
        gatherStrided(size, array.dims64, cOrderStrides(array.dims64, size).data(), host, caller,
                      nullptr, nullptr);
        return;
    }
    forEachElement(array.dims64, [&](std::size_t f, std::size_t c) {
        if (in) std::memcpy(host + f * size, caller + c * size, size);
        else std::memcpy(caller + c * size, host + f * size, size);
    });
}

// Copies both blocks of a complex array between Fortran-order host storage
// and a caller buffer of interleaved pairs: element e of the caller's order
// is the pair at bytes [2e·size, 2e·size + 2·size), real part first.
void copyPairs(const HostArray& array, void* callerPairs, int order, bool in) {
    const std::size_t size = minihost::classElementSize(array.classID);
    if (array.elements == 0) return;
    auto* re = static_cast<unsigned char*>(array.real.data);
    auto* im = static_cast<unsigned char*>(array.imag.data);
    auto* pairs = static_cast<unsigned char*>(callerPairs);
    // f counts elements in the host blocks and c counts pairs in the caller's buffer. With size 8,
    // pair 3 has its real part at byte 48 and its imaginary part at byte 56.
    auto move = [&](std::size_t f, std::size_t c) {
        unsigned char* pair = pairs + 2 * c * size;
        if (in) {
            std::memcpy(re + f * size, pair, size);
            std::memcpy(im + f * size, pair + size, size);
        } else {
            std::memcpy(pair, re + f * size, size);
            std::memcpy(pair + size, im + f * size, size);
        }
    };
    if (order == 0 || array.dims64.size() < 2) {
        for (std::size_t e = 0; e < array.elements; ++e) move(e, e);
        return;
    }
    if (in) {
        // Neighbouring pairs are 2*size bytes apart, hence the doubled element size in the
        // strides. The second source starts one part later and uses the same offsets, so both
        // blocks are filled in one pass.
        gatherStrided(size, array.dims64, cOrderStrides(array.dims64, 2 * size).data(), re, pairs,
                      im, pairs + size);
        return;
    }
    forEachElement(array.dims64, move);
}

}  // namespace

extern "C" {

// The text belongs to the calling thread's last failure. A success does not clear it, so it means
// something only straight after a call that failed.
const char* vhLastError(void) { return lastError; }

size_t vhClassElementSize(int32_t classID) {
    return minihost::classElementSize(static_cast<kaClassID>(classID));
}

kaArray* vhArrayCreate(int32_t classID, int32_t complexity, int32_t ndim, const int64_t* dims) {
    return minihost::guard([&]() -> kaArray* {
        // Checked before the cast to size_t below, which would turn a negative count into a huge
        // one.
        if (ndim < 0) {
            lastError = "negative number of dimensions";
            return nullptr;
        }
        const char* why = "";
        HostArray* array = minihost::makeArray(static_cast<kaClassID>(classID), complexity != 0,
                                               dims, static_cast<std::size_t>(ndim), &why);
        if (array == nullptr) lastError = why;
        return array;
    }, noArray);
}

kaArray* vhArrayBorrow(int32_t classID, int32_t complexity, int32_t ndim, const int64_t* dims,
                       const void* re, const void* im) {
    return minihost::guard([&]() -> kaArray* {
        if (ndim < 0) {
            lastError = "negative number of dimensions";
            return nullptr;
        }
        const char* why = "";
        HostArray* array = minihost::borrowArray(static_cast<kaClassID>(classID), complexity != 0,
                                                 dims, static_cast<std::size_t>(ndim), re, im, &why);
        if (array == nullptr) lastError = why;
        return array;
    }, noArray);
}

// The status form of vhArrayCreate. That call handles its own failures and returns null, so *out
// is overwritten either way and lastError already holds the reason when this returns 1.
int vhArrayCreateInto(int32_t classID, int32_t complexity, int32_t ndim, const int64_t* dims,
                      kaArray** out) {
    return minihost::guard([&] {
        *out = vhArrayCreate(classID, complexity, ndim, dims);
        return *out ? 0 : 1;
    }, failed);
}

int vhArrayBorrowInto(int32_t classID, int32_t complexity, int32_t ndim, const int64_t* dims,
                      const void* re, const void* im, kaArray** out) {
    return minihost::guard([&] {
        *out = vhArrayBorrow(classID, complexity, ndim, dims, re, im);
        return *out ? 0 : 1;
    }, failed);
}

void vhArrayDestroy(kaArray* array) { minihost::destroyArray(hostArray(array)); }

void vhArrayDestroyAll(kaArray** slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        kaArray* array = slots[i];
        // The slot is emptied before its array goes, so that slot does not keep a pointer to a
        // destroyed array.
        slots[i] = nullptr;
        vhArrayDestroy(array);
    }
}

int64_t vhLiveArrayCount(void) { return static_cast<int64_t>(minihost::liveArrayCount()); }

int vhArrayIsBorrowed(const kaArray* array) { return hostArray(array)->borrowed() ? 1 : 0; }

void* vhArrayRealData(const kaArray* array) { return hostArray(array)->real.data; }

void* vhArrayImagData(const kaArray* array) { return hostArray(array)->imag.data; }

int vhArrayCopyInStrided(kaArray* array, const void* re, const void* im,
                         const int64_t* byteStrides) {
    return minihost::guard([&] {
        return vhArrayCopyInColumns(array, re, im, byteStrides, 0,
                                    columnCount(hostArray(array)->dims64));
    }, failed);
}

// Several threads may fill one array by taking ranges that do not overlap. Each must look at its
// own return value and vhLastError, as the error text is kept per thread.
int vhArrayCopyInColumns(kaArray* array, const void* re, const void* im,
                         const int64_t* byteStrides, int64_t first, int64_t last) {
    return minihost::guard([&] {
        HostArray* a = hostArray(array);
        if (refuseBorrowed(*a)) return 1;
        if (a->imag.data && im == nullptr) {
            lastError = "a complex array needs its imaginary parts";
            return 1;
        }
        // last is exclusive: for 15 columns, 10 to 15 is the final third, and first equal to last
        // is accepted and copies nothing.
        if (first < 0 || last < first || last > columnCount(a->dims64)) {
            lastError = "columns outside the array";
            return 1;
        }
        const std::size_t size = minihost::classElementSize(a->classID);
        // Without an imaginary block the second destination and source are both null, and im is
        // ignored.
        gatherStrided(size, a->dims64, byteStrides, a->real.data, re, a->imag.data,
                      a->imag.data ? im : nullptr, first, last);
        return 0;
    }, failed);
}

int vhArrayCopyIn(kaArray* array, const void* re, const void* im, int order) {
    return minihost::guard([&] {
        HostArray* a = hostArray(array);
        if (refuseBorrowed(*a)) return 1;
        copyBlock(*a, a->real.data, const_cast<void*>(re), order, true);
        if (a->imag.data) copyBlock(*a, a->imag.data, const_cast<void*>(im), order, true);
        return 0;
    }, failed);
}

int vhArrayCopyOut(const kaArray* array, void* re, void* im, int order) {
    return minihost::guard([&] {
        const HostArray* a = hostArray(array);
        copyBlock(*a, a->real.data, re, order, false);
        // im may be null when the caller wants the real parts alone. Borrowed arrays are allowed
        // here, as the host blocks are only read.
        if (a->imag.data && im) copyBlock(*a, a->imag.data, im, order, false);
        return 0;
    }, failed);
}

int vhArrayCopyInInterleaved(kaArray* array, const void* pairs, int order) {
    return minihost::guard([&] {
        HostArray* a = hostArray(array);
        if (refuseBorrowed(*a)) return 1;
        if (a->imag.data == nullptr) return noImaginaryBlock();
        copyPairs(*a, const_cast<void*>(pairs), order, true);
        return 0;
    }, failed);
}

int vhArrayCopyOutInterleaved(const kaArray* array, void* pairs, int order) {
    return minihost::guard([&] {
        const HostArray* a = hostArray(array);
        if (a->imag.data == nullptr) return noImaginaryBlock();
        copyPairs(*a, pairs, order, false);
        return 0;
    }, failed);
}

void vhArrayDropImagBlock(kaArray* array) { minihost::releaseStorage(hostArray(array)->imag); }

int vhPlaceResults(int32_t count, const vhPlacement* placements) {
    return minihost::guard([&] {
        std::vector<minihost::Placement>& pending = minihost::pendingPlacements();
        // The earlier list goes first, so a call that fails leaves the thread with no placements
        // rather than stale ones. A count of 0 therefore just clears.
        pending.clear();
        if (count < 0) {
            lastError = "negative number of placements";
            return 1;
        }
        // Built aside and published whole: if the third of three is refused, the first two are
        // dropped with it.
        std::vector<minihost::Placement> made(static_cast<std::size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            const vhPlacement& p = placements[k];
            const char* why = "";
            if (p.ndim < 0 || (p.ndim > 0 && p.dims == nullptr)) {
                lastError = "bad placement extents";
                return 1;
            }
            if (!minihost::makePlacement(static_cast<kaClassID>(p.classID), p.complexity != 0,
                                         p.dims, static_cast<std::size_t>(p.ndim), p.re, p.im,
                                         p.capacity, p.zeroed != 0, k,
                                         made[static_cast<std::size_t>(k)], &why)) {
                lastError = why;
                return 1;
            }
        }
        // Swapping vectors allocates nothing, so this last step cannot fail halfway.
        pending.swap(made);
        return 0;
    }, failed);
}

void vhPlacementClear(void) { minihost::pendingPlacements().clear(); }

int32_t vhArrayPlacement(const kaArray* array) { return hostArray(array)->placement; }

int32_t vhArrayClass(const kaArray* array) { return hostArray(array)->classID; }

int vhArrayIsComplex(const kaArray* array) {
    const HostArray* a = hostArray(array);
    // Both are needed: an array flagged complex whose imaginary block is gone counts as real.
    return a->complexFlag && a->imag.data != nullptr;
}

int32_t vhArrayNumberOfDimensions(const kaArray* array) {
    return static_cast<int32_t>(hostArray(array)->dims64.size());
}

// Points into the array's own extents, not a copy, so it must not be used after the array is
// destroyed. There are vhArrayNumberOfDimensions entries.
const int64_t* vhArrayDimensions(const kaArray* array) { return hostArray(array)->dims64.data(); }

}  // extern "C"
