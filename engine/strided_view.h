#ifndef ENGINE_STRIDED_VIEW_H
#define ENGINE_STRIDED_VIEW_H

// A caller's strided view (pilquayView) read as rows x channels: the first
// extent is the rows, every further extent numbers the channels (the first
// of them fastest, as the module numbers columns).
#include <algorithm>
#include <cstdint>

#include "pilquay_engine.h"

namespace engine {

constexpr std::int32_t kMaxDims = 32;  // pilquayView's most extents

struct Matrix {
    unsigned char* data = nullptr;
    bool complex = false;
    std::int32_t ndim = 0;
    std::int64_t dims[kMaxDims] = {};
    std::int64_t strides[kMaxDims] = {};
    std::int64_t rows = 0, channels = 1;

    std::size_t unit() const { return complex ? 2 * sizeof(double) : sizeof(double); }

    // Byte offset of channel c's first element.
    std::int64_t channelOffset(std::int64_t c) const {
        std::int64_t offset = 0;
        for (std::int32_t d = 1; d < ndim && c > 0; ++d) {
            offset += (c % dims[d]) * strides[d];
            c /= dims[d];
        }
        return offset;
    }

    // Fortran order over all extents: each extent above 1 has the stride
    // of the elements before it.
    bool fortran() const {
        std::int64_t step = static_cast<std::int64_t>(unit());
        for (std::int32_t d = 0; d < ndim; ++d) {
            if (dims[d] > 1 && strides[d] != step) return false;
            step *= dims[d];
        }
        return reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0;
    }

    // The host's extents: at least two.
    std::int32_t hostDims(std::int64_t* out, std::int64_t* outStrides) const {
        const std::int32_t n = std::max(ndim, 2);
        for (std::int32_t d = 0; d < n; ++d) {
            out[d] = d < ndim ? dims[d] : 1;
            if (outStrides) outStrides[d] = d < ndim ? strides[d] : 0;
        }
        return n;
    }
};

// v read into *m; false for a view that is not one (extents out of range,
// channels beyond 64 bits, no data for a view with elements).
inline bool readView(const pilquayView& v, Matrix* m) {
    if (v.ndim < 1 || v.ndim > kMaxDims || v.dims == nullptr || v.strides == nullptr) return false;
    m->data = static_cast<unsigned char*>(v.data);
    m->complex = v.complex != 0;
    m->ndim = v.ndim;
    m->rows = v.dims[0];
    m->channels = 1;
    bool empty = false;
    for (std::int32_t d = 0; d < v.ndim; ++d) {
        if (v.dims[d] < 0) return false;
        m->dims[d] = v.dims[d];
        m->strides[d] = v.strides[d];
        empty = empty || v.dims[d] == 0;
        if (d > 0) {
            if (v.dims[d] > 0 && m->channels > INT64_MAX / v.dims[d]) return false;
            m->channels *= v.dims[d];
        }
    }
    return empty || m->data != nullptr;
}

}  // namespace engine

#endif
