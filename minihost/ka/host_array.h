// The host's own array type and its storage.
#ifndef MINIHOST_HOST_ARRAY_H
#define MINIHOST_HOST_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ka.h"

namespace minihost {

// A block of zero-filled bytes. Large blocks are mapped lazily, aligned to
// and advised for huge pages, so storage that nobody touches costs nothing
// and the first touch of the rest faults in 2 MiB at a time. A borrowed block
// is a caller's buffer: the host reads it and never writes or frees it.
struct Storage {
    void* data = nullptr;
    std::size_t bytes = 0;
    std::size_t mappedBytes = 0;  // length of the mapping, 0 for a heap block
    bool borrowed = false;
    bool placed = false;  // a caller's buffer lent for a result: never freed
};
// False when the block cannot be had, also when it is larger than the
// machine's memory and swap together could ever hold.
bool allocateStorage(Storage& storage, std::size_t bytes);
void releaseStorage(Storage& storage);

class HostArray : public kaArray {
public:
    kaClassID classID = kaDOUBLE_CLASS;
    bool complexFlag = false;
    std::vector<std::int64_t> dims64;
    std::vector<std::int32_t> dims32;
    std::size_t elements = 0;
    Storage real;
    Storage imag;
    std::int32_t placement = -1;  // the placement whose blocks it holds

    bool borrowed() const { return real.borrowed; }
    ~HostArray();  // releases the blocks; destroyArray is how an array ends
};

// Ends an array: releases its blocks and keeps its shell (with the room
// its extents took) for this thread's next array.
void destroyArray(HostArray* array);

inline HostArray* hostArray(const kaArray* array) {
    return static_cast<HostArray*>(const_cast<kaArray*>(array));
}

std::size_t classElementSize(kaClassID classID);

// Where a caller wants one result array to live (vhPlacement, its extents
// as arrays show them).
struct Placement {
    kaClassID classID = kaDOUBLE_CLASS;
    bool complex = false;
    std::vector<std::int64_t> extents;
    void* re = nullptr;
    void* im = nullptr;
    std::size_t capacity = 0;
    bool zeroed = false;
    std::int32_t index = -1;
};

// Makes an array outside any request bookkeeping. Returns null (and leaves a
// reason in *why) when the extents are negative, the class is unknown, or the
// storage cannot be had.
// With a placement (may be null) that the array's class, complexity and
// extents match, its blocks are the placement's.
HostArray* makeArray(kaClassID classID, bool complex, const std::int64_t* dims,
                     std::size_t ndim, const char** why, const Placement* placement = nullptr);
HostArray* copyArray(const HostArray& source, const char** why,
                     const Placement* placement = nullptr);
// The placement for these values, checked as makeArray checks extents; false
// (and a reason) when the class, extents or capacity are bad or a block the
// capacity needs is missing.
bool makePlacement(kaClassID classID, bool complex, const std::int64_t* dims, std::size_t ndim,
                   void* re, void* im, std::int64_t capacity, bool zeroed, std::int32_t index,
                   Placement& placement, const char** why);
// An array over caller buffers (im only for a complex one); the extents are
// checked as makeArray checks them.
HostArray* borrowArray(kaClassID classID, bool complex, const std::int64_t* dims,
                       std::size_t ndim, const void* re, const void* im, const char** why);

std::size_t liveArrayCount();
std::size_t liveBlockCount();
void countBlock(int delta);

}  // namespace minihost

#endif
