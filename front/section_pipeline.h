/* Two-state sections run one after another on one channel, in one pass
 * over the signal: what a cascade of second-order sections needs when
 * there is a single channel to spread over the vector lanes.
 *
 * Threads: the function may be called from several threads at once.
 */
#ifndef PILQUAY_SECTION_PIPELINE_H
#define PILQUAY_SECTION_PIPELINE_H

#include <stdint.h>

#include "minihost/vokhost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs `count` two-state systems one after another over the `samples`
 * doubles of x: section 0 takes x, every next one the output of the one
 * before, and y (samples doubles; it may be x itself) receives the last
 * one's output. Section s is sections[9s .. 9s+8]: A (2x2, column-major),
 * B (2), C (2), D (1), the module's operands; its two states are
 * states[2s], states[2s+1], the initial ones on entry and the final ones on
 * return. The bits are those of the module run on each section in turn
 * over the whole signal, signed zeros, infinities and NaN included.
 * Returns 0; 2 for a negative count or samples, and nothing is written. */
VH_API int pilquayRunSectionsOnChannel(const double* sections, int32_t count, const double* x,
                                       int64_t samples, double* y, double* states);

#ifdef __cplusplus
}
#endif

#endif
