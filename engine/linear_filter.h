/* lfilter and sosfilt in SciPy's own order of operations (scipy_order.h):
 * one call over strided views of the caller's arrays, planned here like
 * the engine's other calls: blocks of channels side by side in vector
 * lanes, cut into tiles of samples, on the engine's pool of threads,
 * results written straight into the caller's Y and ZF. The bits are
 * SciPy's for every thread count and tile.
 *
 * Threads: the function may be called from several threads at once.
 */
#ifndef PILQUAY_LINEAR_FILTER_H
#define PILQUAY_LINEAR_FILTER_H

#include <stdint.h>

#include "pilquay_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

enum pilquayLinearKind {
    PILQUAY_LINEAR_DIRECT = 0,   /* lfilter with len(a) >= 2 */
    PILQUAY_LINEAR_SECTIONS = 1, /* sosfilt */
    PILQUAY_LINEAR_FIR = 2       /* lfilter with len(a) == 1 */
};

enum pilquayLinearType {
    PILQUAY_LINEAR_FLOAT32 = 0,
    PILQUAY_LINEAR_FLOAT64 = 1,
    PILQUAY_LINEAR_COMPLEX64 = 2,
    PILQUAY_LINEAR_COMPLEX128 = 3
};

/* One call. Every array holds numbers of `type` (complex: interleaved
 * pairs, real part first); the views' `complex` fields are not read.
 *  DIRECT:   b (bLength) and a (aLength >= 1, a[0] finite and nonzero), as
 *            SciPy takes them: zero-padded and normalised here.
 *  SECTIONS: b holds bLength rows of six (b0, b1, b2, a0, a1, a2), a unused.
 *  FIR:      b holds the bLength >= 1 taps already divided by a[0], a
 *            unused.
 * X: extents (samples, channels...), any strides, negative ones included.
 * Y: X's extents, any strides, not overlapping X or ZF; or X itself (the
 *    same view) for DIRECT and SECTIONS, filtered in place.
 * ZI (data null: none; zeros, and ZF is not written) and ZF: extents
 * (n, channels...) with n = max(bLength, aLength) - 1 (DIRECT) or
 * bLength - 1 (FIR); (sections, 2, channels...) for SECTIONS. ZI's strides
 * may be 0 (a broadcast).
 * threads: the most threads the call may use (the calling thread
 * included), 0 for as many as the CPUs the process may run on. Returns
 * outcome->status: PILQUAY_DONE, PILQUAY_NO_MEMORY (no scratch to be had;
 * Y and ZF may be partly written) or PILQUAY_MISFIT (bad views or
 * coefficients; nothing written) or PILQUAY_FAILED (any other failure),
 * with a message; nothing thrown leaves it (entry_guard.h). */
VH_API int32_t pilquayLinearFilter(int32_t kind, int32_t type, const void* b, int64_t bLength,
                                   const void* a, int64_t aLength, const pilquayView* x,
                                   const pilquayView* zi, const pilquayView* y,
                                   const pilquayView* zf, int32_t threads,
                                   pilquayOutcome* outcome);

/* Bytes that pilquayLinearFilter allocates for the same call beyond the
 * caller's arrays, at most: every thread's blocks, the coefficients and the
 * channels' offsets; 0 for a call it would refuse. No view's numbers are
 * read (Y and ZF may be X and ZI: only their extents and strides count);
 * b's and a's are. */
VH_API int64_t pilquayLinearFilterBytes(int32_t kind, int32_t type, const void* b,
                                        int64_t bLength, const void* a, int64_t aLength,
                                        const pilquayView* x, const pilquayView* zi,
                                        const pilquayView* y, const pilquayView* zf,
                                        int32_t threads);

#ifdef __cplusplus
}
#endif

#endif
