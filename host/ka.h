// Host array library (libka): the array queries, creation and copying calls
// and the host allocator that an extension module may use.
//
// Arrays are column-major. Complex data is stored split: one block of real
// parts and one of imaginary parts, one element per array element in each.
#ifndef HOST_KA_H
#define HOST_KA_H

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define KA_API __attribute__((visibility("default")))
#else
#define KA_API
#endif

// Opaque host array handle. Modules only ever hold pointers to it; the host
// derives its own array type from it.
class KA_API kaArray {
public:
    // The extents, one 64-bit value per dimension, valid while the array lives.
    const std::int64_t* get_dimensions() const;

    kaArray(const kaArray&) = delete;
    kaArray& operator=(const kaArray&) = delete;

protected:
    kaArray() = default;
    ~kaArray() = default;
};

typedef enum {
    kaUNKNOWN_CLASS = 0,
    kaLOGICAL_CLASS = 3,
    kaCHAR_CLASS = 4,
    kaDOUBLE_CLASS = 6,
    kaSINGLE_CLASS = 7,
    kaINT8_CLASS = 8,
    kaUINT8_CLASS = 9,
    kaINT16_CLASS = 10,
    kaUINT16_CLASS = 11,
    kaINT32_CLASS = 12,
    kaUINT32_CLASS = 13,
    kaINT64_CLASS = 14,
    kaUINT64_CLASS = 15
} kaClassID;

typedef enum { kaREAL = 0, kaCOMPLEX = 1 } kaComplexity;

extern "C" {

// Product of all extents after the first (1 for a one-dimensional array).
KA_API std::size_t kaGetN(const kaArray* array);
// The extents as 32-bit signed values (each the low 32 bits of its 64-bit
// extent), valid while the array lives.
KA_API const std::int32_t* kaGetDimensions(const kaArray* array);
KA_API std::int32_t kaGetNumberOfDimensions(const kaArray* array);
KA_API std::size_t kaGetNumberOfElements(const kaArray* array);
KA_API kaClassID kaGetClassID(const kaArray* array);
// The real-part block, and the imaginary-part block (null when the array has
// none). Elements are of the array's class.
KA_API void* kaGetRealData(const kaArray* array);
KA_API void* kaGetImagData(const kaArray* array);
// The complex flag as stored. An array counts as complex only when this flag
// is set and its imaginary-part block is present.
KA_API bool kaGetComplexFlag(const kaArray* array);

// Creation: every block is zero-filled. A request that cannot be met ends the
// current request inside the host and does not return. Outside a request
// (the host's own use) such a creation returns null instead.
KA_API kaArray* kaCreateNumericArray(std::int32_t ndim, const std::int32_t* dims,
                                     kaClassID classID, kaComplexity complexity);
KA_API kaArray* kaCreateDoubleMatrix(std::int32_t rows, std::int32_t cols,
                                     kaComplexity complexity);
KA_API kaArray* kaDuplicateArray(const kaArray* array);

// Host allocator: a zero-filled block of count * size bytes, owned by the
// current request until it is released with kaFree. Outside a request there
// is no request to own a block: kaCalloc returns null and kaFree does
// nothing.
KA_API void* kaCalloc(std::size_t count, std::size_t size);
KA_API void kaFree(void* block);

}  // extern "C"

#endif
