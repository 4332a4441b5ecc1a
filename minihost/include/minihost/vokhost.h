/* The project's own host, as a C interface: host arrays made from caller
 * buffers, modules loaded with dlopen, and calls whose results or error report
 * come back to the caller. The runner and the Python front use it; what a
 * front needs to know of the module itself (its operands, how it groups
 * channels) is in engine/pilquay_engine.h, not here.
 *
 * Ownership: an array from vhArrayCreate or vhArrayBorrow, or taken from a
 * call result with vhCallTakeResult, belongs to the caller until
 * vhArrayDestroy. A call result belongs to the caller until vhCallRelease,
 * which also destroys every result array that was not taken. Functions
 * returning int give 0 on success.
 *
 * Failures: no function throws. One that cannot have the memory it needs
 * fails as it documents: null, or 1, with vhLastError() reading "out of
 * memory" (the array functions); a failed call result with the identifier
 * VH_OUT_OF_MEMORY (vhCall, vhCallInto); and nothing it was to make is left
 * alive.
 *
 * The ...Into and ...At forms store into, or clear, a slot that the caller
 * owns before they return, so that a caller whose own code may be cut short
 * at any point (a signal arriving between two statements) never holds an
 * array or call result that no slot names.
 *
 * Borrowed arrays: vhArrayBorrow wraps caller buffers without copying them.
 * The host only reads them (modules never write their operands) and never
 * frees them; the copy-in functions refuse a borrowed array. The buffers
 * must outlive the array.
 *
 * Memory: blocks of 4 MiB and more are mapped on 2 MiB boundaries with
 * transparent-huge-page advice and are not touched when created, so the
 * thread that fills a block is the one that faults its pages in; blocks of
 * 64 KiB to 4 MiB are kept when released (per thread, up to 8 blocks and
 * 16 MiB) and zeroed again for the thread's next blocks of about their
 * size, so repeated requests stop faulting fresh pages. A block
 * larger than the machine's memory and swap together is refused: the array
 * is not created, and inside a call the request ends with the identifier
 * VH_OUT_OF_MEMORY.
 *
 * Threads: each thread has its own request and its own last-error texts, so
 * several threads may create arrays and call modules at the same time.
 */
#ifndef MINIHOST_VOKHOST_H
#define MINIHOST_VOKHOST_H

#include <stddef.h>
#include <stdint.h>

/* The identifier of a request that the host ended for want of memory. */
#define VH_OUT_OF_MEMORY "vokhost:outOfMemory"

#ifdef __cplusplus
#include "host/ka.h"
extern "C" {
#else
typedef struct kaArray kaArray;
#endif

#if defined(__GNUC__)
#define VH_API __attribute__((visibility("default")))
#else
#define VH_API
#endif

/* Element size in bytes of a class, or 0 for a class the host does not know. */
VH_API size_t vhClassElementSize(int32_t classID);

/* A new zero-filled array of the given class (kaClassID), complexity (0 real,
 * 1 complex) and 64-bit extents (ndim >= 2; pass 2 for a matrix). Blocks that
 * are large are reserved lazily, so an array nobody touches costs no memory.
 * Returns NULL when the class is unknown, an extent is negative, or the
 * storage cannot be had; vhLastError() then says why. */
VH_API kaArray* vhArrayCreate(int32_t classID, int32_t complexity, int32_t ndim,
                              const int64_t* dims);
/* An array over caller buffers of elements in Fortran order: re, and im for
 * complexity 1. The host never writes or frees them. Returns NULL, with
 * vhLastError() set, when the class or extents are bad or a block the
 * extents need is NULL. */
VH_API kaArray* vhArrayBorrow(int32_t classID, int32_t complexity, int32_t ndim,
                              const int64_t* dims, const void* re, const void* im);
/* vhArrayCreate and vhArrayBorrow storing the array (or NULL) into *out. */
VH_API int vhArrayCreateInto(int32_t classID, int32_t complexity, int32_t ndim,
                             const int64_t* dims, kaArray** out);
VH_API int vhArrayBorrowInto(int32_t classID, int32_t complexity, int32_t ndim,
                             const int64_t* dims, const void* re, const void* im,
                             kaArray** out);
VH_API void vhArrayDestroy(kaArray* array);
/* Destroys the arrays in slots[0..count) (NULL slots are skipped) and clears
 * the slots. */
VH_API void vhArrayDestroyAll(kaArray** slots, int32_t count);
/* Number of host arrays alive in the process: created, borrowed, duplicated
 * or made by a module, and not yet destroyed. */
VH_API int64_t vhLiveArrayCount(void);
VH_API int vhArrayIsBorrowed(const kaArray* array);
/* The real and imaginary blocks (the latter NULL when there is none), in
 * Fortran order, valid while the array lives. */
VH_API void* vhArrayRealData(const kaArray* array);
VH_API void* vhArrayImagData(const kaArray* array);
/* The copies below return 1, with vhLastError() set, when the array refuses
 * the copy (as each says) or a buffer of the copy's own cannot be had; the
 * array may then be partly written. */
/* Copies the elements in from caller buffers at any byte strides, one per
 * extent of the array as created (element (i0, i1, ...) lies at
 * i0*byteStrides[0] + i1*byteStrides[1] + ... from re, and from im for a
 * complex array; interleaved pairs are im = re + element size with the
 * pairs' strides). Strides may be negative or 0. Non-contiguous layouts are
 * moved in cache-sized tiles. */
VH_API int vhArrayCopyInStrided(kaArray* array, const void* re, const void* im,
                                const int64_t* byteStrides);
/* The same for columns [first, last) only (the column index running over all
 * extents after the first, in Fortran order), so that several threads can
 * each fill columns of their own. */
VH_API int vhArrayCopyInColumns(kaArray* array, const void* re, const void* im,
                                const int64_t* byteStrides, int64_t first, int64_t last);
/* Copies the elements in from contiguous caller buffers, in C order (order 1)
 * or Fortran order (order 0). im is read only when the array has an
 * imaginary block, and may be NULL otherwise. The C-order copy moves tiles. */
VH_API int vhArrayCopyIn(kaArray* array, const void* re, const void* im, int order);
/* Copies the elements out to contiguous caller buffers, likewise. */
VH_API int vhArrayCopyOut(const kaArray* array, void* re, void* im, int order);
/* The same for a complex array and one caller buffer of interleaved pairs
 * (real part first, then imaginary part, as numpy and C99 store complex
 * numbers), split into or joined from the host's two blocks bit for bit.
 * Returns 1 when the array has no imaginary block. */
VH_API int vhArrayCopyInInterleaved(kaArray* array, const void* pairs, int order);
VH_API int vhArrayCopyOutInterleaved(const kaArray* array, void* pairs, int order);
/* Keeps the complex flag but releases the imaginary block: an array that the
 * module must treat as real. */
VH_API void vhArrayDropImagBlock(kaArray* array);
VH_API const char* vhLastError(void);

/* Results placed in caller buffers. vhPlaceResults sets, for the next call
 * (request) that this thread runs, where its result arrays are to live: the
 * k-th array that the request creates (kaCreateNumericArray,
 * kaCreateDoubleMatrix or kaDuplicateArray, counted from 0) takes
 * placement k when its class, complexity and extents are the placement's
 * and its element count is at most the placement's capacity; its blocks are
 * then the caller's re (and im for a complex array) instead of blocks of the
 * host's own. Otherwise it gets blocks of the host's own and placement k
 * lapses. Each placement is used at most once, and the request takes all of
 * them when it starts, so they never reach a later call; vhPlacementClear
 * drops placements that no call has taken yet.
 *
 * A placed array is zero-filled as any created array is (the host writes the
 * zeros unless `zeroed` says the blocks hold zeros already); destroying it,
 * or a request that fails or is abandoned, never frees the caller's buffers,
 * which may then be partly written. The buffers must outlive the arrays
 * placed in them, and each must hold capacity elements of the class. */
typedef struct vhPlacement {
    int32_t classID;
    int32_t complexity; /* 0 real, 1 complex */
    int32_t ndim;
    const int64_t* dims; /* read by vhPlaceResults only */
    void* re;
    void* im;            /* complex placements only */
    int64_t capacity;    /* elements each block may hold */
    int32_t zeroed;      /* 1 when the blocks hold zeros already */
} vhPlacement;
/* Replaces this thread's pending placements with placements[0..count).
 * Returns 1 (vhLastError() says why, and no placement is pending) when a
 * placement has a bad class, extents or capacity or lacks a block, or the
 * placements cannot be kept for want of memory. */
VH_API int vhPlaceResults(int32_t count, const vhPlacement* placements);
VH_API void vhPlacementClear(void);
/* The index of the placement whose blocks the array holds, or -1. */
VH_API int32_t vhArrayPlacement(const kaArray* array);

typedef struct vhModule vhModule;
/* Loads a module and looks up both exports. NULL on failure;
 * vhModuleLoadError() names the file and what went wrong (or reads
 * "cannot load a module: out of memory"). */
VH_API vhModule* vhModuleLoad(const char* path);
VH_API const char* vhModuleLoadError(void);
VH_API void vhModuleVersion(const vhModule* module, uint32_t* first, uint32_t* second);
VH_API void vhModuleUnload(vhModule* module);

typedef struct vhCallResult vhCallResult;
/* Calls the module once with the operands, giving it max(outputCount, 1)
 * result slots. Never NULL. A finished call holds one result per slot (NULL
 * where the module left a slot empty); a failed call holds none:
 * vhCallResultCount is 0 and every vhCallResultArray / vhCallTakeResult is
 * NULL, whichever of vhCall and vhCallInto made it. A want of memory
 * anywhere in the call, the host's bookkeeping and the result itself
 * included, is a failed call with the identifier VH_OUT_OF_MEMORY (when not
 * even the result could be made, one shared failed result, which
 * vhCallRelease leaves alone), and the request's arrays and blocks are
 * reclaimed. */
VH_API vhCallResult* vhCall(const vhModule* module, int32_t outputCount,
                            int32_t inputCount, const kaArray* const* inputs);
VH_API int vhCallFailed(const vhCallResult* result);
VH_API const char* vhCallErrorId(const vhCallResult* result);
VH_API const char* vhCallErrorMessage(const vhCallResult* result);
VH_API int32_t vhCallResultCount(const vhCallResult* result);
/* The array in slot i (NULL if the slot is empty); the caller owns it. */
VH_API kaArray* vhCallTakeResult(vhCallResult* result, int32_t i);
VH_API void vhCallRelease(vhCallResult* result);
/* vhCall storing its result into *out before the module runs, so that the
 * result is the caller's from the start. Returns vhCallFailed's answer. */
VH_API int vhCallInto(const vhModule* module, int32_t outputCount, int32_t inputCount,
                      const kaArray* const* inputs, vhCallResult** out);
/* The array in slot i, still owned by the call result (NULL if the slot is
 * empty or was taken). */
VH_API kaArray* vhCallResultArray(const vhCallResult* result, int32_t i);
/* vhCallRelease(*slot), then clears the slot. */
VH_API void vhCallReleaseAt(vhCallResult** slot);
/* Array queries for callers that do not include ka.h. */
VH_API int32_t vhArrayClass(const kaArray* array);
VH_API int vhArrayIsComplex(const kaArray* array);
VH_API int32_t vhArrayNumberOfDimensions(const kaArray* array);
VH_API const int64_t* vhArrayDimensions(const kaArray* array);

#ifdef __cplusplus
}
#endif

#endif
