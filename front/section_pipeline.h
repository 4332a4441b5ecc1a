/* Two-state sections run one after another on every channel, in one pass
 * over each channel's signal, the sections of a channel side by side in the
 * vector lanes: a cascade of second-order sections that keeps its lanes
 * busy however few channels there are; blocks of channels on the front
 * engine's threads.
 *
 * Threads: the function may be called from several threads at once.
 */
#ifndef PILQUAY_SECTION_PIPELINE_H
#define PILQUAY_SECTION_PIPELINE_H

#include <stdint.h>

#include "minihost/vokhost.h"
#include "pilquay_front.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs `count` two-state systems one after another over each of `channels`
 * channels of `samples` doubles: channel c's input is x + c*xStride, its
 * output y + c*yStride (doubles; y may be x with the same stride); on each,
 * section 0 takes the input, every next one the output of the one before,
 * and the output is the last one's. Section s is sections[9s .. 9s+8]:
 * A (2x2, column-major), B (2), C (2), D (1), the module's operands; its two
 * states on channel c are states[2(c*count + s)] and the one after, the
 * initial ones on entry and the final ones on return. The bits are those of
 * the module run on each section in turn over the whole signal, signed
 * zeros, infinities and NaN included, at every thread count. threads: the
 * most threads the call may use (the calling thread included), 0 for as
 * many as the CPUs the process may run on; the front engine's rule for its
 * calls takes fewer where the call is small, and its pool lends the
 * threads. The channels' signals, outputs and states must not overlap
 * another channel's. Returns PILQUAY_DONE (0); PILQUAY_MISFIT for a
 * negative count, channels or samples, and nothing is written;
 * PILQUAY_NO_MEMORY (or PILQUAY_FAILED) when the engine could not run it,
 * once every thread has stopped, the output and states then partly
 * written. */
VH_API int pilquayRunSections(const double* sections, int32_t count, int64_t channels,
                              const double* x, int64_t xStride, int64_t samples, double* y,
                              int64_t yStride, double* states, int32_t threads);

/* The threads that pilquayRunSections takes for these counts and threads
 * (1 for no sections or a negative count). */
VH_API int32_t pilquaySectionThreads(int32_t count, int64_t channels, int64_t samples,
                                     int32_t threads);

#ifdef __cplusplus
}
#endif

#endif
