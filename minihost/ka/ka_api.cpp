// The host array library's operations, as the module sees them.
#include <cstring>
#include <vector>

#include "entry_guard.h"
#include "host/ka.h"
#include "minihost/vokhost.h"
#include "request_context.h"

using minihost::HostArray;
using minihost::hostArray;

const std::int64_t* kaArray::get_dimensions() const { return hostArray(this)->dims64.data(); }

namespace {

// The report of an array that could not be made, for each reason makeArray
// gives: static texts, so that the report itself needs no memory.
const char* creationReport(const char* why) {
    if (std::strcmp(why, "unknown array class") == 0) return "Out of memory: unknown array class.";
    if (std::strcmp(why, "negative extent") == 0) return "Out of memory: negative extent.";
    if (std::strcmp(why, "array too large") == 0) return "Out of memory: array too large.";
    return "Out of memory: the host could not make an array.";
}

// Registers an array made during a request, or ends the request when it could
// not be made. Outside a request the array (or null) is the caller's.
kaArray* adopt(HostArray* array, const char* why) {
    minihost::RequestContext* request = minihost::currentRequest();
    if (request == nullptr) return array;
    if (array == nullptr) minihost::abortRequestStatic(VH_OUT_OF_MEMORY, creationReport(why));
    // The bookkeeping itself may find the free store exhausted; the array
    // must not outlive a request that never learnt of it.
    try {
        request->arrays.insert(array);
    } catch (...) {
        minihost::destroyArray(array);
        throw;
    }
    return array;
}

// Outside a request a creation that fails gives null.
kaArray* noArray(const minihost::Failure&) noexcept { return nullptr; }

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
    return minihost::guardOperation([&] {
        // The extents on the stack for the usual few.
        constexpr std::int32_t kFew = 8;
        std::int64_t few[kFew];
        std::vector<std::int64_t> many;
        std::int64_t* extents = few;
        if (ndim > kFew) {
            many.resize(static_cast<std::size_t>(ndim));
            extents = many.data();
        }
        for (std::int32_t i = 0; i < ndim; ++i) extents[i] = dims[i];
        const char* why = "";
        HostArray* array = minihost::makeArray(classID, complexity == kaCOMPLEX, extents,
                                               ndim > 0 ? static_cast<std::size_t>(ndim) : 0, &why,
                                               minihost::offerPlacement());
        return adopt(array, why);
    }, noArray);
}

kaArray* kaCreateDoubleMatrix(std::int32_t rows, std::int32_t cols, kaComplexity complexity) {
    return minihost::guardOperation([&] {
        const std::int32_t dims[2] = {rows, cols};
        return kaCreateNumericArray(2, dims, kaDOUBLE_CLASS, complexity);
    }, noArray);
}

kaArray* kaDuplicateArray(const kaArray* array) {
    return minihost::guardOperation([&] {
        const char* why = "";
        HostArray* copy = minihost::copyArray(*hostArray(array), &why, minihost::offerPlacement());
        return adopt(copy, why);
    }, noArray);
}

void* kaCalloc(std::size_t count, std::size_t size) {
    return minihost::guardOperation([&]() -> void* {
        minihost::RequestContext* request = minihost::currentRequest();
        if (request == nullptr) return nullptr;  // no request to own the block
        std::size_t bytes = 0;
        minihost::Storage storage;
        if (__builtin_mul_overflow(count, size, &bytes) || !minihost::allocateStorage(storage, bytes)) {
            minihost::abortRequestStatic(VH_OUT_OF_MEMORY,
                                         "Out of memory: the host could not meet a kaCalloc request.");
        }
        try {
            request->blocks.emplace(storage.data, storage);
        } catch (...) {
            minihost::releaseStorage(storage);
            throw;
        }
        minihost::countBlock(+1);
        return storage.data;
    }, [](const minihost::Failure&) -> void* { return nullptr; });
}

void kaFree(void* block) {
    minihost::guardOperation([&] {
        minihost::RequestContext* request = minihost::currentRequest();
        if (request == nullptr) return;  // no request owns a block
        auto found = request->blocks.find(block);
        if (found == request->blocks.end()) {
            minihost::abortRequestStatic("vokhost:moduleFault",
                                         "kaFree was given a block that kaCalloc did not hand out.");
        }
        minihost::releaseStorage(found->second);
        minihost::countBlock(-1);
        request->blocks.erase(found);
    }, [](const minihost::Failure&) {});
}

}  // extern "C"
