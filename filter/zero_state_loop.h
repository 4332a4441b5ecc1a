#ifndef FILTER_ZERO_STATE_LOOP_H
#define FILTER_ZERO_STATE_LOOP_H

#include <cstdint>

// The zero-state path of every column kernel: output(k) writes y[k] for
// k = 0 .. samples-1, in order, four samples per step and then the rest.
template <class Output>
inline void forEachSample(std::int32_t samples, Output output) {
    std::int32_t k = 0;
    for (; samples - k >= 4; k += 4) {
        output(k);
        output(k + 1);
        output(k + 2);
        output(k + 3);
    }
    for (; k < samples; ++k) output(k);
}

#endif
