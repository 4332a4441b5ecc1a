// The host's own array type and its storage.
#ifndef MINIHOST_HOST_ARRAY_H
#define MINIHOST_HOST_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ka.h"

namespace minihost {

// A block of zero-filled bytes. Large blocks are mapped lazily, so storage
// that nobody touches costs nothing.
struct Storage {
    void* data = nullptr;
    std::size_t bytes = 0;
    bool mapped = false;
};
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

    ~HostArray();
};

inline HostArray* hostArray(const kaArray* array) {
    return static_cast<HostArray*>(const_cast<kaArray*>(array));
}

std::size_t classElementSize(kaClassID classID);

// Makes an array outside any request bookkeeping. Returns null (and leaves a
// reason in *why) when the extents are negative, the class is unknown, or the
// storage cannot be had.
HostArray* makeArray(kaClassID classID, bool complex, const std::int64_t* dims,
                     std::size_t ndim, const char** why);
HostArray* copyArray(const HostArray& source, const char** why);

std::size_t liveArrayCount();
std::size_t liveBlockCount();
void countBlock(int delta);

}  // namespace minihost

#endif
