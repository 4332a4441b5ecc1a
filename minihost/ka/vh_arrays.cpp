// The C interface's array half: host arrays made from, and read back into,
// caller buffers.
#include <cstring>
#include <string>
#include <vector>

#include "minihost/vokhost.h"
#include "host_array.h"

using minihost::HostArray;
using minihost::hostArray;

namespace {

thread_local std::string lastError;

// Visits every element once, giving its offset in column-major order and in
// row-major order; the array has at least one element.
template <typename Visit>
void forEachElement(const std::vector<std::int64_t>& dims, Visit visit) {
    const std::size_t nd = dims.size();
    std::vector<std::int64_t> index(nd, 0);
    std::vector<std::size_t> cStride(nd, 1);
    for (std::size_t d = nd - 1; d-- > 0;) cStride[d] = cStride[d + 1] * static_cast<std::size_t>(dims[d + 1]);
    std::size_t fOffset = 0;
    for (;;) {
        std::size_t cOffset = 0;
        for (std::size_t d = 0; d < nd; ++d) cOffset += static_cast<std::size_t>(index[d]) * cStride[d];
        visit(fOffset, cOffset);
        ++fOffset;
        std::size_t d = 0;
        while (d < nd && ++index[d] == dims[d]) index[d++] = 0;
        if (d == nd) return;
    }
}

// Copies one block between Fortran-order host storage and a caller buffer.
void copyBlock(const HostArray& array, void* hostBlock, void* callerBlock, int order, bool in) {
    const std::size_t size = minihost::classElementSize(array.classID);
    if (array.elements == 0) return;
    auto* host = static_cast<unsigned char*>(hostBlock);
    auto* caller = static_cast<unsigned char*>(callerBlock);
    if (order == 0 || array.dims64.size() < 2) {
        if (in) std::memcpy(host, caller, array.elements * size);
        else std::memcpy(caller, host, array.elements * size);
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
    forEachElement(array.dims64, move);
}

}  // namespace

extern "C" {

const char* vhLastError(void) { return lastError.c_str(); }

size_t vhClassElementSize(int32_t classID) {
    return minihost::classElementSize(static_cast<kaClassID>(classID));
}

kaArray* vhArrayCreate(int32_t classID, int32_t complexity, int32_t ndim, const int64_t* dims) {
    if (ndim < 0) {
        lastError = "negative number of dimensions";
        return nullptr;
    }
    const char* why = "";
    HostArray* array = minihost::makeArray(static_cast<kaClassID>(classID), complexity != 0, dims,
                                           static_cast<std::size_t>(ndim), &why);
    if (array == nullptr) lastError = why;
    return array;
}

void vhArrayDestroy(kaArray* array) { delete hostArray(array); }

int vhArrayCopyIn(kaArray* array, const void* re, const void* im, int order) {
    HostArray* a = hostArray(array);
    copyBlock(*a, a->real.data, const_cast<void*>(re), order, true);
    if (a->imag.data) copyBlock(*a, a->imag.data, const_cast<void*>(im), order, true);
    return 0;
}

int vhArrayCopyOut(const kaArray* array, void* re, void* im, int order) {
    const HostArray* a = hostArray(array);
    copyBlock(*a, a->real.data, re, order, false);
    if (a->imag.data && im) copyBlock(*a, a->imag.data, im, order, false);
    return 0;
}

int vhArrayCopyInInterleaved(kaArray* array, const void* pairs, int order) {
    HostArray* a = hostArray(array);
    if (a->imag.data == nullptr) return 1;
    copyPairs(*a, const_cast<void*>(pairs), order, true);
    return 0;
}

int vhArrayCopyOutInterleaved(const kaArray* array, void* pairs, int order) {
    const HostArray* a = hostArray(array);
    if (a->imag.data == nullptr) return 1;
    copyPairs(*a, pairs, order, false);
    return 0;
}

void vhArrayDropImagBlock(kaArray* array) { minihost::releaseStorage(hostArray(array)->imag); }

int32_t vhArrayClass(const kaArray* array) { return hostArray(array)->classID; }

int vhArrayIsComplex(const kaArray* array) {
    const HostArray* a = hostArray(array);
    return a->complexFlag && a->imag.data != nullptr;
}

int32_t vhArrayNumberOfDimensions(const kaArray* array) {
    return static_cast<int32_t>(hostArray(array)->dims64.size());
}

const int64_t* vhArrayDimensions(const kaArray* array) { return hostArray(array)->dims64.data(); }

}  // extern "C"
