#include "host_array.h"

#include "minihost/huge_pages.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace minihost {

namespace {
std::atomic<long> liveArrays{0};
std::atomic<long> liveBlocks{0};
// Blocks from this size on are mapped on huge pages, not taken from the C
// heap (huge_pages.h says why).
constexpr std::size_t kMapThreshold = kHugeMapMin;
// Blocks from this size on are mapped too (in pages), and kept for reuse
// when released: the C heap maps and unmaps blocks of this size afresh on
// every request unless its own threshold happened to grow, and each fresh
// block then costs its page faults again.
constexpr std::size_t kReuseMin = std::size_t(64) << 10;
constexpr std::size_t kPage = std::size_t(4) << 10;

// Memory and swap together: a block beyond this can never be backed, so it
// is refused up front instead of being mapped and then filled until the
// kernel kills the process.
std::size_t backingLimit() {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return SIZE_MAX;
    const unsigned __int128 total =
        (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * info.mem_unit;
    return total > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(total);
}

std::size_t roundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// A zero-filled mapping of whole pages.
void* mapPages(std::size_t bytes, std::size_t* mappedBytes) {
    const std::size_t length = roundUp(bytes, kPage);
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    *mappedBytes = length;
    return p;
}

// The mapped blocks this thread released, kept for its next requests: at
// most kKeptBlocks blocks of up to kKeptBlock each and kKeptBytes in all,
// the most recent first;
// unmapped when the thread ends. A kept block is taken for a request of at
// least half its length, and zeroed again.
class KeptBlocks {
public:
    ~KeptBlocks() {
        for (std::size_t i = 0; i < count_; ++i) munmap(blocks_[i].data, blocks_[i].length);
    }
    void* take(std::size_t length, std::size_t* keptLength) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (blocks_[i].length >= length && blocks_[i].length / 2 <= length) {
                Kept k = blocks_[i];
                remove(i);
                std::memset(k.data, 0, length);
                *keptLength = k.length;
                return k.data;
            }
        }
        return nullptr;
    }
    // Keeps a block, or unmaps it (or the oldest) to stay within bounds.
    void keep(void* data, std::size_t length) {
        if (length > kKeptBlock) {
            munmap(data, length);
            return;
        }
        while (count_ > 0 && (count_ == kKeptBlocks || bytes_ + length > kKeptBytes)) {
            munmap(blocks_[count_ - 1].data, blocks_[count_ - 1].length);
            remove(count_ - 1);
        }
        for (std::size_t i = count_; i > 0; --i) blocks_[i] = blocks_[i - 1];
        blocks_[0] = Kept{data, length};
        ++count_;
        bytes_ += length;
    }

private:
    // Bounds for a tile's blocks, not a whole call's: a larger block would
    // stay resident after its last use.
    static constexpr std::size_t kKeptBlocks = 8;
    static constexpr std::size_t kKeptBlock = std::size_t(4) << 20;
    static constexpr std::size_t kKeptBytes = std::size_t(16) << 20;
    struct Kept {
        void* data;
        std::size_t length;
    };
    void remove(std::size_t i) {
        bytes_ -= blocks_[i].length;
        for (std::size_t k = i; k + 1 < count_; ++k) blocks_[k] = blocks_[k + 1];
        --count_;
    }
    Kept blocks_[kKeptBlocks];
    std::size_t count_ = 0, bytes_ = 0;
};
thread_local KeptBlocks kept;

}  // namespace

void countBlock(int delta) { liveBlocks += delta; }
std::size_t liveArrayCount() { return static_cast<std::size_t>(liveArrays.load()); }
std::size_t liveBlockCount() { return static_cast<std::size_t>(liveBlocks.load()); }

bool allocateStorage(Storage& storage, std::size_t bytes) {
    storage = Storage{};
    if (bytes >= kReuseMin) {
        if (bytes > backingLimit()) return false;
        const bool huge = bytes >= kMapThreshold;
        std::size_t mappedBytes = 0;
        void* p = kept.take(roundUp(bytes, huge ? kHugePage : kPage), &mappedBytes);
        if (p == nullptr) p = huge ? mapHugeZeroed(bytes, &mappedBytes) : mapPages(bytes, &mappedBytes);
        if (p == nullptr) return false;
        storage.data = p;
        storage.mappedBytes = mappedBytes;
    } else {
        // Never null, even for an empty block, so that every block is distinct.
        storage.data = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (storage.data == nullptr) return false;
    }
    storage.bytes = bytes;
    return true;
}

void releaseStorage(Storage& storage) {
    if (storage.data == nullptr || storage.borrowed || storage.placed) {
        storage = Storage{};
        return;
    }
    if (storage.mappedBytes) {
        kept.keep(storage.data, storage.mappedBytes);
    } else {
        std::free(storage.data);
    }
    storage = Storage{};
}

HostArray::~HostArray() {
    releaseStorage(real);
    releaseStorage(imag);
}

namespace {

// The shells of this thread's ended arrays, for its next ones: a small
// call makes and ends some ten arrays, and each new one would otherwise
// take three blocks of the C heap (the array and its two lists of
// extents). Deleted when the thread ends; an array ended after that is
// deleted at once.
class Shells {
public:
    ~Shells() {
        gone = true;
        for (std::size_t i = 0; i < count_; ++i) delete shells_[i];
    }
    HostArray* take() {
        if (gone || count_ == 0) return new HostArray;
        return shells_[--count_];
    }
    void keep(HostArray* array) {
        if (gone || count_ == kShells) {
            delete array;
            return;
        }
        shells_[count_++] = array;
    }
    static thread_local bool gone;

private:
    static constexpr std::size_t kShells = 32;
    HostArray* shells_[kShells];
    std::size_t count_ = 0;
};
thread_local bool Shells::gone = false;
thread_local Shells shells;

}  // namespace

void destroyArray(HostArray* array) {
    if (array == nullptr) return;
    releaseStorage(array->real);
    releaseStorage(array->imag);
    --liveArrays;
    shells.keep(array);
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

namespace {

// The extents an array of these dims gets, its element count and its block
// size in bytes; false (and a reason) when they cannot be.
bool arrayExtents(kaClassID classID, const std::int64_t* dims, std::size_t ndim,
                  std::vector<std::int64_t>& extents, std::size_t& elements, std::size_t& bytes,
                  const char** why) {
    const std::size_t elementSize = classElementSize(classID);
    if (elementSize == 0) {
        *why = "unknown array class";
        return false;
    }
    // Every array has at least two dimensions; trailing extents of 1 beyond
    // the second are dropped, as the host shows them.
    extents.reserve(ndim < 2 ? 2 : ndim);
    extents.assign(dims, dims + ndim);
    while (extents.size() < 2) extents.push_back(1);
    while (extents.size() > 2 && extents.back() == 1) extents.pop_back();
    elements = 1;
    bool empty = false;
    for (std::int64_t e : extents) {
        if (e < 0) {
            *why = "negative extent";
            return false;
        }
        if (e == 0) empty = true;
    }
    if (empty) {
        elements = 0;
    } else {
        for (std::int64_t e : extents) {
            if (__builtin_mul_overflow(elements, static_cast<std::size_t>(e), &elements)) {
                *why = "array too large";
                return false;
            }
        }
    }
    if (__builtin_mul_overflow(elements, elementSize, &bytes)) {
        *why = "array too large";
        return false;
    }
    return true;
}

struct EndArray {
    void operator()(HostArray* array) const { destroyArray(array); }
};
using NewArray = std::unique_ptr<HostArray, EndArray>;

// An array with its extents stored and no blocks yet, in a kept shell
// where this thread has one. Owned by the caller until it is complete, so
// that extents that cannot be, or a free store running out while they are
// stored, leave nothing behind.
NewArray emptyShell(kaClassID classID, bool complex, const std::int64_t* dims, std::size_t ndim,
                    std::size_t& bytes, const char** why) {
    NewArray array(shells.take());
    ++liveArrays;
    array->classID = classID;
    array->complexFlag = complex;
    array->placement = -1;
    if (!arrayExtents(classID, dims, ndim, array->dims64, array->elements, bytes, why))
        return nullptr;
    array->dims32.assign(array->dims64.begin(), array->dims64.end());
    return array;
}

// Whether an array of these values may live in the placement's blocks: the
// same class, complexity and extents, and no more elements than the blocks
// hold. An empty array keeps blocks of its own, so that every block is
// distinct.
bool fitsPlacement(const Placement* placement, kaClassID classID, bool complex,
                   const std::vector<std::int64_t>& extents, std::size_t elements) {
    return placement && elements != 0 && placement->classID == classID &&
           placement->complex == complex && placement->extents == extents &&
           elements <= placement->capacity;
}

void place(Storage& storage, void* block, std::size_t bytes, bool zeroed) {
    storage.data = block;
    storage.bytes = bytes;
    storage.placed = true;
    if (!zeroed) std::memset(block, 0, bytes);
}

}  // namespace

bool makePlacement(kaClassID classID, bool complex, const std::int64_t* dims, std::size_t ndim,
                   void* re, void* im, std::int64_t capacity, bool zeroed, std::int32_t index,
                   Placement& placement, const char** why) {
    std::vector<std::int64_t> extents;
    std::size_t elements = 0, bytes = 0;
    if (!arrayExtents(classID, dims, ndim, extents, elements, bytes, why)) return false;
    std::size_t capacityBytes = 0;
    if (capacity < 0 || __builtin_mul_overflow(static_cast<std::size_t>(capacity),
                                               classElementSize(classID), &capacityBytes)) {
        *why = "bad placement capacity";
        return false;
    }
    if (capacity > 0 && (re == nullptr || (complex && im == nullptr))) {
        *why = "a placed block is missing";
        return false;
    }
    placement.classID = classID;
    placement.complex = complex;
    placement.extents = std::move(extents);
    placement.re = re;
    placement.im = complex ? im : nullptr;
    placement.capacity = static_cast<std::size_t>(capacity);
    placement.zeroed = zeroed;
    placement.index = index;
    return true;
}

namespace {

// The blocks of a new array: the placement's when it fits, else the host's.
bool giveStorage(HostArray& array, bool complex, std::size_t bytes, const Placement* placement) {
    if (fitsPlacement(placement, array.classID, complex, array.dims64, array.elements)) {
        place(array.real, placement->re, bytes, placement->zeroed);
        if (complex) place(array.imag, placement->im, bytes, placement->zeroed);
        array.placement = placement->index;
        return true;
    }
    return allocateStorage(array.real, bytes) && (!complex || allocateStorage(array.imag, bytes));
}

}  // namespace

HostArray* makeArray(kaClassID classID, bool complex, const std::int64_t* dims,
                     std::size_t ndim, const char** why, const Placement* placement) {
    std::size_t bytes = 0;
    NewArray array = emptyShell(classID, complex, dims, ndim, bytes, why);
    if (!array) return nullptr;
    if (!giveStorage(*array, complex, bytes, placement)) {
        *why = "out of memory";
        return nullptr;
    }
    return array.release();
}

HostArray* borrowArray(kaClassID classID, bool complex, const std::int64_t* dims,
                       std::size_t ndim, const void* re, const void* im, const char** why) {
    std::size_t bytes = 0;
    NewArray array = emptyShell(classID, complex, dims, ndim, bytes, why);
    if (!array) return nullptr;
    const std::size_t elements = array->elements;
    if ((elements != 0 && re == nullptr) || (complex && elements != 0 && im == nullptr)) {
        *why = "a borrowed block is missing";
        return nullptr;
    }
    // An empty block still gets an address of its own, as allocated ones do.
    static const double emptyBlock[2] = {0.0, 0.0};
    auto lend = [&](Storage& storage, const void* block) {
        storage.data = const_cast<void*>(block ? block : emptyBlock);
        storage.bytes = bytes;
        storage.borrowed = true;
    };
    lend(array->real, re);
    if (complex) lend(array->imag, im ? im : emptyBlock + 1);
    return array.release();
}

HostArray* copyArray(const HostArray& source, const char** why, const Placement* placement) {
    HostArray* copy = makeArray(source.classID, source.complexFlag && source.imag.data,
                                source.dims64.data(), source.dims64.size(), why, placement);
    if (copy == nullptr) return nullptr;
    copy->complexFlag = source.complexFlag;
    if (source.real.bytes) std::memcpy(copy->real.data, source.real.data, source.real.bytes);
    if (source.imag.data && source.imag.bytes)
        std::memcpy(copy->imag.data, source.imag.data, source.imag.bytes);
    return copy;
}

}  // namespace minihost
