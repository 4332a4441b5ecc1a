/* The engine: one call from a front (the Python package, the stream
 * command) over strided views of the caller's arrays, planned and run here:
 * channel blocks of whole column groups, each cut into cache-sized tiles of
 * samples (every tile's ZF the next tile's ZI), filtered by the module on a
 * pool of threads of the engine's own, results written straight into the
 * caller's Y and zf. The module itself keeps no state and starts no
 * threads; the host's libraries know nothing of the engine.
 *
 * Threads: every function may be called from several threads at once.
 */
#ifndef PILQUAY_ENGINE_H
#define PILQUAY_ENGINE_H

#include <stdint.h>

#include "minihost/vokhost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The module's operands, in the order it takes them. */
enum pilquayOperand {
    PILQUAY_A = 0,
    PILQUAY_B,
    PILQUAY_C,
    PILQUAY_D,
    PILQUAY_X,
    PILQUAY_ZI,
    PILQUAY_OPERANDS
};

/* A caller's array of doubles (complex 0) or of interleaved pairs, real
 * part first (complex 1), in any layout: element (i0, i1, ...) at byte
 * offset i0*strides[0] + i1*strides[1] + ... from data (strides may be
 * negative or 0 in an input). The first extent is the time axis of X and Y
 * and the states' axis of ZI and ZF; the channels are all further extents,
 * numbered as the module numbers columns (the first of them fastest). */
typedef struct pilquayView {
    void* data;
    int32_t complex;
    int32_t ndim; /* 1 to 32 */
    const int64_t* dims;
    const int64_t* strides;
} pilquayView;

/* One call: the system's host arrays (A, B, C, D, which the engine only
 * reads), X and ZI to read, Y (X's extents) and ZF (ZI's extents) to write,
 * complex when any operand is. threads: the most threads the call may use
 * (the calling thread included), 0 for as many as the CPUs the process may
 * run on; the engine takes fewer where the call is small, the pool is busy
 * or the process may run on fewer cores.
 * groupWidth: how many channels the module filters side by side, 1 for a
 * module that filters channels one by one, 0 for pilquay.so's own
 * (pilquayColumnGroupWidth); blocks hold whole groups. */
typedef struct pilquayRequest {
    const vhModule* module;
    const kaArray* system[4];
    pilquayView x, zi, y, zf;
    int32_t threads;
    int32_t groupWidth;
    int32_t yZeroed; /* 1: Y holds zeros already (fresh zero pages), so
                        the host writes no zeros before the module writes
                        Y in place */
} pilquayRequest;

enum pilquayStatus {
    PILQUAY_DONE = 0,
    PILQUAY_REPORTED = 1,  /* the module's error report: identifier, message */
    PILQUAY_NO_MEMORY = 2, /* the host ran out of memory: message */
    PILQUAY_MISFIT = 3,    /* bad views, or results that do not fit them: message */
    PILQUAY_FAILED = 4     /* the engine failed otherwise: message */
};

typedef struct pilquayOutcome {
    int32_t status;
    char identifier[128];
    char message[1024];
} pilquayOutcome;

/* Filters the request. The outcome is the one that one module call on the
 * whole of X and ZI would give: the same results bit for bit, or its error
 * report (same identifier and message); an allocation that cannot be met,
 * the engine's own or the host's for any block on any thread, ends the
 * call with PILQUAY_NO_MEMORY (identifier VH_OUT_OF_MEMORY, the message
 * saying what it needed) once every thread has stopped. After an error Y
 * and ZF may be partly written. Returns outcome->status. */
VH_API int32_t pilquayFilter(const pilquayRequest* request, pilquayOutcome* outcome);

/* Bytes that pilquayFilter allocates for the request beyond the caller's
 * own arrays, at most: the tiles' blocks of every thread it may use and
 * the module's scratch blocks for them. Only the extents, complexities and
 * strides of the views are read. */
VH_API int64_t pilquayCallBytes(const pilquayRequest* request);

/* A host array of a view's elements, with the host's extents (the view's,
 * at least two): the view's own memory lent where mayLend and the view is
 * real and in Fortran order (the array then reads the caller's memory, which
 * must outlive it), else a copy of its own. On success *array is the
 * caller's to destroy (vhArrayDestroy); else *array is null and the outcome
 * says why: PILQUAY_NO_MEMORY naming `what`, or PILQUAY_MISFIT for a view
 * that is not one. The engine makes its whole calls' copies with it, and a
 * front its system matrices. Returns outcome->status. */
VH_API int32_t pilquayHostArray(const pilquayView* view, int32_t mayLend, const char* what,
                                kaArray** array, pilquayOutcome* outcome);

/* How many channels pilquay.so filters side by side on this processor, for
 * a system of `states` states: a block of channels that holds whole groups
 * of this many keeps every vector lane busy. 1 where channels are filtered
 * one by one. Every complex form groups channels as the real form does, so
 * `complex` (0 real, 1 with any complex operand) does not change the
 * width; it stays so that a form that groups differently keeps this
 * signature. */
VH_API int32_t pilquayColumnGroupWidth(int32_t states, int complex);

#ifdef __cplusplus
}
#endif

#endif
