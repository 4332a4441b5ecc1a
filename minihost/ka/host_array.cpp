#include "host_array.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace minihost {

namespace {
std::atomic<long> liveArrays{0};
std::atomic<long> liveBlocks{0};
// Blocks above this size are mapped, not taken from the C heap.
constexpr std::size_t kMapThreshold = std::size_t(64) << 20;
}  // namespace

void countBlock(int delta) { liveBlocks += delta; }
std::size_t liveArrayCount() { return static_cast<std::size_t>(liveArrays.load()); }
std::size_t liveBlockCount() { return static_cast<std::size_t>(liveBlocks.load()); }

bool allocateStorage(Storage& storage, std::size_t bytes) {
    storage = Storage{};
    if (bytes >= kMapThreshold) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return false;
        storage.data = p;
        storage.mapped = true;
    } else {
        // Never null, even for an empty block, so that every block is distinct.
        storage.data = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (storage.data == nullptr) return false;
    }
    storage.bytes = bytes;
    return true;
}

void releaseStorage(Storage& storage) {
    if (storage.data == nullptr) return;
    if (storage.mapped) {
        munmap(storage.data, storage.bytes);
    } else {
        std::free(storage.data);
    }
    storage = Storage{};
}

HostArray::~HostArray() {
    releaseStorage(real);
    releaseStorage(imag);
    --liveArrays;
}

std::size_t classElementSize(kaClassID classID) {
    switch (classID) {
        case kaLOGICAL_CLASS:
        case kaINT8_CLASS:
        case kaUINT8_CLASS: return 1;
        case kaCHAR_CLASS:
        case kaINT16_CLASS:
        case kaUINT16_CLASS: return 2;
        case kaSINGLE_CLASS:
        case kaINT32_CLASS:
        case kaUINT32_CLASS: return 4;
        case kaDOUBLE_CLASS:
        case kaINT64_CLASS:
        case kaUINT64_CLASS: return 8;
        default: return 0;
    }
}

HostArray* makeArray(kaClassID classID, bool complex, const std::int64_t* dims,
                     std::size_t ndim, const char** why) {
    const std::size_t elementSize = classElementSize(classID);
    if (elementSize == 0) {
        *why = "unknown array class";
        return nullptr;
    }
    // Every array has at least two dimensions; trailing extents of 1 beyond
    // the second are dropped, as the host shows them.
    std::vector<std::int64_t> extents(dims, dims + ndim);
    while (extents.size() < 2) extents.push_back(1);
    while (extents.size() > 2 && extents.back() == 1) extents.pop_back();
    std::size_t elements = 1;
    bool empty = false;
    for (std::int64_t e : extents) {
        if (e < 0) {
            *why = "negative extent";
            return nullptr;
        }
        if (e == 0) empty = true;
    }
    if (empty) {
        elements = 0;
    } else {
        for (std::int64_t e : extents) {
            if (__builtin_mul_overflow(elements, static_cast<std::size_t>(e), &elements)) {
                *why = "array too large";
                return nullptr;
            }
        }
    }
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(elements, elementSize, &bytes)) {
        *why = "array too large";
        return nullptr;
    }
    // Owned here until it is complete, so that a free store running out while
    // its extents are stored leaves nothing behind.
    std::unique_ptr<HostArray> array(new HostArray);
    ++liveArrays;
    array->classID = classID;
    array->complexFlag = complex;
    array->dims64 = extents;
    for (std::int64_t e : extents) array->dims32.push_back(static_cast<std::int32_t>(e));
    array->elements = elements;
    if (!allocateStorage(array->real, bytes) ||
        (complex && !allocateStorage(array->imag, bytes))) {
        *why = "out of memory";
        return nullptr;
    }
    return array.release();
}

HostArray* copyArray(const HostArray& source, const char** why) {
    HostArray* copy = makeArray(source.classID, source.complexFlag && source.imag.data,
                                source.dims64.data(), source.dims64.size(), why);
    if (copy == nullptr) return nullptr;
    copy->complexFlag = source.complexFlag;
    if (source.real.bytes) std::memcpy(copy->real.data, source.real.data, source.real.bytes);
    if (source.imag.data && source.imag.bytes)
        std::memcpy(copy->imag.data, source.imag.data, source.imag.bytes);
    return copy;
}

}  // namespace minihost
