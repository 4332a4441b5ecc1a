// The host array library's operations, as the module sees them.
#include <cstring>
#include <string>

#include "host/ka.h"
#include "minihost/vokhost.h"
#include "request_context.h"

using minihost::HostArray;
using minihost::hostArray;

const std::int64_t* kaArray::get_dimensions() const { return hostArray(this)->dims64.data(); }

namespace {

// Registers an array made during a request, or ends the request when it could
// not be made.
kaArray* adopt(HostArray* array, const char* why) {
    if (array == nullptr) {
        minihost::abortRequest(VH_OUT_OF_MEMORY,
                               (std::string("Out of memory: ") + why + ".").c_str());
    }
    if (minihost::RequestContext* request = minihost::currentRequest()) {
        // The bookkeeping itself may find the free store exhausted; the array
        // must not outlive a request that never learnt of it.
        try {
            request->arrays.insert(array);
        } catch (...) {
            minihost::destroyArray(array);
            throw;
        }
    }
    return array;
}

}  // namespace

extern "C" {

std::size_t kaGetN(const kaArray* array) {
    const auto& dims = hostArray(array)->dims64;
    std::size_t n = 1;
    for (std::size_t i = 1; i < dims.size(); ++i) n *= static_cast<std::size_t>(dims[i]);
    return n;
}

const std::int32_t* kaGetDimensions(const kaArray* array) { return hostArray(array)->dims32.data(); }

std::int32_t kaGetNumberOfDimensions(const kaArray* array) {
    return static_cast<std::int32_t>(hostArray(array)->dims64.size());
}

std::size_t kaGetNumberOfElements(const kaArray* array) { return hostArray(array)->elements; }

kaClassID kaGetClassID(const kaArray* array) { return hostArray(array)->classID; }

void* kaGetRealData(const kaArray* array) { return hostArray(array)->real.data; }

void* kaGetImagData(const kaArray* array) { return hostArray(array)->imag.data; }

bool kaGetComplexFlag(const kaArray* array) { return hostArray(array)->complexFlag; }

kaArray* kaCreateNumericArray(std::int32_t ndim, const std::int32_t* dims, kaClassID classID,
                              kaComplexity complexity) {
    std::vector<std::int64_t> extents;
    for (std::int32_t i = 0; i < ndim; ++i) extents.push_back(dims[i]);
    const char* why = "";
    HostArray* array = minihost::makeArray(classID, complexity == kaCOMPLEX, extents.data(),
                                           extents.size(), &why, minihost::offerPlacement());
    return adopt(array, why);
}

kaArray* kaCreateDoubleMatrix(std::int32_t rows, std::int32_t cols, kaComplexity complexity) {
    const std::int32_t dims[2] = {rows, cols};
    return kaCreateNumericArray(2, dims, kaDOUBLE_CLASS, complexity);
}

kaArray* kaDuplicateArray(const kaArray* array) {
    const char* why = "";
    HostArray* copy = minihost::copyArray(*hostArray(array), &why, minihost::offerPlacement());
    return adopt(copy, why);
}

void* kaCalloc(std::size_t count, std::size_t size) {
    if (minihost::currentRequest() == nullptr) {
        minihost::abortRequest("vokhost:noRequest", "kaCalloc was called outside a request.");
    }
    std::size_t bytes = 0;
    minihost::Storage storage;
    if (__builtin_mul_overflow(count, size, &bytes) || !minihost::allocateStorage(storage, bytes)) {
        minihost::abortRequest(VH_OUT_OF_MEMORY,
                               "Out of memory: the host could not meet a kaCalloc request.");
    }
    minihost::RequestContext* request = minihost::currentRequest();
    try {
        request->blocks.emplace(storage.data, storage);
    } catch (...) {
        minihost::releaseStorage(storage);
        throw;
    }
    minihost::countBlock(+1);
    return storage.data;
}

void kaFree(void* block) {
    minihost::RequestContext* request = minihost::currentRequest();
    if (request == nullptr) {
        minihost::abortRequest("vokhost:noRequest", "kaFree was called outside a request.");
    }
    auto found = request->blocks.find(block);
    if (found == request->blocks.end()) {
        minihost::abortRequest("vokhost:moduleFault",
                               "kaFree was given a block that kaCalloc did not hand out.");
    }
    minihost::releaseStorage(found->second);
    minihost::countBlock(-1);
    request->blocks.erase(found);
}

}  // extern "C"
