/* What a front (the Python package) needs of the module beyond the host's
 * C interface (minihost/vokhost.h): a call over a block of the channels,
 * which knows the module's operand order, and how many channels the
 * module's build filters side by side. Built from the module's own sources,
 * so the answers are the module's, not a second copy of them; the host's
 * libraries know nothing of either.
 *
 * Threads: both functions may be called from several threads at once.
 */
#ifndef PILQUAY_FRONT_H
#define PILQUAY_FRONT_H

#include <stdint.h>

#include "minihost/vokhost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Calls the module on columns [first, last) of X and ZI (in the module's
 * operand order A, B, C, D, X, ZI), each taken as rows x cols in Fortran
 * order and lent to the module without a copy; the other operands are
 * passed as they are. Y's and ZF's columns land in the caller's
 * Fortran-order buffers yOut (rows(X) per column) and zfOut (rows(ZI) per
 * column) from column `first` on, as doubles when `complex` is 0 and as
 * interleaved pairs when it is 1: real results are placed there (see
 * vhPlaceResults), so the module writes them in place, and complex ones are
 * joined into the pairs. `zeroed` 1 says that those columns of both buffers
 * hold zeros already (fresh zero-filled memory), so the host writes no
 * zeros first. Several threads may fill the columns of one pair of buffers
 * at once. Returns 0 with *out NULL on success; 1 with the failed call
 * result in *out (for its error report; the columns may be partly written);
 * 2 when there are fewer than six operands, X or ZI has fewer columns than
 * `last`, or the range is reversed, and nothing is written; 3 when a result
 * is not of the expected complexity or has other extents than the columns,
 * and the other result's columns may be written. */
VH_API int pilquayCallColumnsInto(const vhModule* module, int32_t inputCount,
                                  const kaArray* const* inputs, int64_t first, int64_t last,
                                  void* yOut, void* zfOut, int complex, int zeroed,
                                  vhCallResult** out);

/* pilquayCallColumnsInto for a real X that stays in the caller's layout:
 * element (i, j) of X (rows x cols doubles) at byte offset
 * i*rowStride + j*colStride from x (numpy's C order: rowStride = cols * 8,
 * colStride = 8); inputs[4] is not read. The block's columns are moved into
 * Fortran order a cache-sized tile of samples at a time and filtered tile
 * after tile, each tile's ZF the next one's ZI, which gives the bits of one
 * call. Y (doubles, rows per column) and ZF go to yOut and zfOut as there;
 * the return codes are the same (2 also when ZI is complex). */
VH_API int pilquayCallTiledColumnsInto(const vhModule* module, int32_t inputCount,
                                       const kaArray* const* inputs, const void* x,
                                       int64_t rows, int64_t rowStride, int64_t colStride,
                                       int64_t first, int64_t last, double* yOut,
                                       double* zfOut, int zeroed, vhCallResult** out);

/* How many channels pilquay.so filters side by side on this processor, for
 * a system of `states` states, real (complex 0) or with any complex operand
 * (complex 1): a block of channels that holds whole groups of this many
 * keeps every vector lane busy. 1 where channels are filtered one by one. */
VH_API int32_t pilquayColumnGroupWidth(int32_t states, int complex);

#ifdef __cplusplus
}
#endif

#endif
