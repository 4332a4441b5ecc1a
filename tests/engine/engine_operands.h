// Operands of the engine's calls in any layout, and a system to
// filter them with, for the engine's suites.
#ifndef TESTS_FRONT_ENGINE_OPERANDS_H
#define TESTS_FRONT_ENGINE_OPERANDS_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "arrays.h"
#include "pilquay_engine.h"

namespace engine_operands {

using testing_support::Array;
using testing_support::complexArray;
using testing_support::realArray;

using Pair = std::complex<double>;

// Owns its handle for one scope: the destructor unloads it, so a copy would unload the same handle
// twice.
struct Module {
    vhModule* handle = vhModuleLoad(PILQUAY_MODULE_PATH);
    ~Module() { vhModuleUnload(handle); }
};

// A rows x cols operand in one layout: element (i, j) at i*s0 + j*s1 pairs
// or doubles from the start, in a buffer of its own.
struct Operand {
    // Strides are in bytes and may be negative. `origin` points into `storage`, so a copied
    // operand would still address the first one's buffer.
    bool complex;
    std::int64_t dims[2], strides[2];
    std::vector<Pair> storage;
    Pair* origin;

    // Storage is counted in pairs even for real operands, and is never empty, so `origin` is
    // non-null for 0 x n too.
    Operand(bool isComplex, std::int64_t rows, std::int64_t cols, bool cOrder, bool reversed)
        : complex(isComplex), dims{rows, cols}, storage(static_cast<std::size_t>(std::max<std::int64_t>(rows * cols, 1))) {
        const std::int64_t unit = complex ? 16 : 8;
        // For 3x2 reals, C order gives strides 16 and 8, Fortran order 8 and 24.
        std::int64_t s0 = cOrder ? cols * unit : unit, s1 = cOrder ? unit : rows * unit;
        origin = storage.data();
        // Three real Fortran rows start at byte 16 with stride -8, so row 2 lands at byte 0.
        // Without rows, the offset would fall before the buffer.
        if (reversed && rows > 0) {  // rows last to first
            origin = reinterpret_cast<Pair*>(reinterpret_cast<unsigned char*>(origin) + (rows - 1) * s0);
            s0 = -s0;
        }
        strides[0] = s0, strides[1] = s1;
    }
    double* at(std::int64_t i, std::int64_t j) {
        return reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(origin) + i * strides[0] +
                                         j * strides[1]);
    }
    // The view borrows `dims`, `strides` and the buffer, so the operand must outlive it.
    pilquayView view() { return pilquayView{origin, complex, 2, dims, strides}; }
    // Fortran-order parts.
    std::vector<double> part(int k) {
        // k is 0 or 1; in a real operand, 1 would read a neighbouring element.
        std::vector<double> out;
        for (std::int64_t j = 0; j < dims[1]; ++j)
            for (std::int64_t i = 0; i < dims[0]; ++i) out.push_back(at(i, j)[k]);
        return out;
    }
    Array host() {
        return complex ? complexArray({dims[0], dims[1]}, part(0), part(1))
                       : realArray({dims[0], dims[1]}, part(0));
    }
};

// Zero and multiples of 17 win over 29: 493 gives -0.0, not infinity.
inline double value(std::int64_t k) {
    if (k % 17 == 0) return -0.0;
    if (k % 29 == 0) return INFINITY;
    return std::sin(0.37 * static_cast<double>(k));
}

// Values depend on (i, j) alone, so every layout holds the same matrix.
inline void fill(Operand& o, std::int64_t seed) {
    for (std::int64_t i = 0; i < o.dims[0]; ++i)
        for (std::int64_t j = 0; j < o.dims[1]; ++j) {
            o.at(i, j)[0] = value(seed + i * 7 + j * 131);
            if (o.complex) o.at(i, j)[1] = value(seed + 3 + i * 5 + j * 11);
        }
}

inline Array system(std::int64_t n, bool complex, int which) {
    std::vector<std::int64_t> dims[4] = {{n, n}, {n, 1}, {1, n}, {1, 1}};
    std::vector<double> re, im;
    for (std::int64_t k = 0; k < dims[which][0] * dims[which][1]; ++k) {
        // Dividing by n + 1 keeps each row's absolute sum below 0.5, even when complex, so the
        // states decay.
        re.push_back(0.4 * std::cos(1.3 * double(k + which)) / double(n + 1));
        im.push_back(0.3 * std::sin(0.7 * double(k + which)) / double(n + 1));
    }
    return complex ? complexArray(dims[which], re, im) : realArray(dims[which], re);
}

}  // namespace engine_operands

#endif
