// pilquay._binding: one module call from numpy in one crossing into C.
//
// Operands are numpy float64 or complex128 arrays of any strides, read from
// numpy's array struct (anything else is made one first: numpy.asarray takes
// any buffer, astype another element type or byte order, as the ctypes path
// does). Real Fortran-contiguous aligned operands are lent to the host
// without a copy; the others are copied once into host arrays (numpy
// interleaves complex parts, the host keeps them in two blocks). The host
// arrays are made, filled, passed to the module and released with the
// interpreter lock let go. A real result comes back as a numpy array over
// the host's own block, whose base object destroys the host array when the
// last numpy array over it dies; a complex result is joined into a new
// complex128 array and its host array destroyed at once; a large call with
// a complex X or system runs on cache-sized tiles instead (see runTiles),
// its results joined straight into numpy's arrays. System holds a
// system's host arrays for the calls of many blocks.
//
// Every host array and call result is held by an owner in this file from the
// moment the host makes it, so an exception anywhere (numpy running out of
// memory included) releases everything; no Python code runs in between, so
// a KeyboardInterrupt can only land before the call starts or after its
// results are numpy arrays.
//
// The host libraries are the ones the ctypes side loaded first (libka and
// libvok by soname, process-wide), and the module handle comes from there.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "minihost/vokhost.h"

namespace py = pybind11;

namespace {

constexpr const char* kOutOfMemory = VH_OUT_OF_MEMORY;
constexpr std::size_t kDouble = sizeof(double);

struct DestroyArray {
    void operator()(kaArray* array) const { vhArrayDestroy(array); }
};
using HostArrayPtr = std::unique_ptr<kaArray, DestroyArray>;

struct ReleaseCall {
    void operator()(vhCallResult* call) const { vhCallRelease(call); }
};
using CallPtr = std::unique_ptr<vhCallResult, ReleaseCall>;

py::str decoded(const char* text) {
    PyObject* s = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

[[noreturn]] void raiseMemoryError(const std::string& text) {
    PyErr_SetObject(PyExc_MemoryError, decoded(text.c_str()).ptr());
    throw py::error_already_set();
}

// Extents or strides of one array, without a heap allocation: a small call
// makes a dozen of these.
struct Extents {
    static constexpr std::size_t kMax = 64;  // numpy's most dimensions
    std::int64_t values[kMax];
    std::size_t count = 0;

    void assign(std::initializer_list<std::int64_t> list) {
        count = 0;
        for (std::int64_t v : list) values[count++] = v;
    }
    template <typename T>
    void assign(const T* first, std::size_t n) {
        count = n < kMax ? n : kMax;
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::int64_t>(first[i]);
    }
    std::size_t size() const { return count; }
    const std::int64_t* data() const { return values; }
    std::int64_t operator[](std::size_t i) const { return values[i]; }
};

// One operand: a numpy float64 or complex128 array (anything else is made
// one first, as the ctypes path does), read straight from numpy's array
// struct, and held while the host arrays that read it live.
class Operand {
public:
    explicit Operand(py::handle object) {
        auto& api = py::detail::npy_api::get();
        py::object array = py::reinterpret_borrow<py::object>(object);
        if (!api.PyArray_Check_(array.ptr()))
            array = py::module_::import("numpy").attr("asarray")(array);
        if (!usable(array.ptr())) {
            // Another element type or a non-native byte order: a complex
            // operand becomes complex128, anything else float64.
            const char kind = py::detail::array_descriptor_proxy(
                                  py::detail::array_proxy(array.ptr())->descr)->kind;
            array = array.attr("astype")(kind == 'c' ? "complex128" : "float64");
            if (!usable(array.ptr())) throw py::type_error("pilquay: an operand holds no numbers");
        }
        const auto* a = py::detail::array_proxy(array.ptr());
        const auto* descr = py::detail::array_descriptor_proxy(a->descr);
        isComplex_ = descr->kind == 'c';
        data_ = a->data;
        if (a->nd == 0) {
            dims_.assign({1, 1});
            strides_.assign({0, 0});
        } else if (a->nd == 1) {
            dims_.assign({a->dimensions[0], 1});
            strides_.assign({a->strides[0], 0});
        } else {
            dims_.assign(a->dimensions, static_cast<std::size_t>(a->nd));
            strides_.assign(a->strides, static_cast<std::size_t>(a->nd));
        }
        array_ = std::move(array);
    }

    // Makes the host array: lent when allowed, real, Fortran-contiguous and
    // aligned, else created and filled. Runs without the interpreter lock;
    // on failure returns false with the host's reason in *why.
    bool toHost(HostArrayPtr& out, std::string* why, bool mayLend = true) const {
        const auto ndim = static_cast<std::int32_t>(dims_.size());
        kaArray* made = nullptr;
        if (mayLend && !isComplex_ && lendable()) {
            if (vhArrayBorrowInto(kaDOUBLE_CLASS, 0, ndim, dims_.data(), data_, nullptr, &made)) {
                *why = vhLastError();
                return false;
            }
            out.reset(made);
            return true;
        }
        if (vhArrayCreateInto(kaDOUBLE_CLASS, isComplex_ ? 1 : 0, ndim, dims_.data(), &made)) {
            *why = vhLastError();
            return false;
        }
        out.reset(made);
        const auto* re = static_cast<const unsigned char*>(data_);
        if (vhArrayCopyInStrided(made, re, isComplex_ ? re + kDouble : nullptr, strides_.data())) {
            *why = vhLastError();
            return false;
        }
        return true;
    }

    bool isComplex() const { return isComplex_; }
    const Extents& dims() const { return dims_; }

    // Copies rows [r0, r0 + r) of columns [c0, c0 + c) of this two-extent
    // operand into Fortran-order blocks of r rows (im: only when complex).
    void copyTile(std::int64_t r0, std::int64_t r, std::int64_t c0, std::int64_t c, double* re,
                  double* im) const {
        const std::int64_t s0 = strides_[0], s1 = strides_[1];
        const std::int64_t unit = isComplex_ ? 2 * kDouble : kDouble;
        for (std::int64_t j = 0; j < c; ++j) {
            const auto* column = static_cast<const unsigned char*>(data_) + r0 * s0 + (c0 + j) * s1;
            double* outRe = re + j * r;
            if (isComplex_) {
                double* outIm = im + j * r;
                if (s0 == unit && reinterpret_cast<std::uintptr_t>(column) % alignof(double) == 0) {
                    const auto* pairs = reinterpret_cast<const double*>(column);
                    for (std::int64_t i = 0; i < r; ++i) {
                        outRe[i] = pairs[2 * i];
                        outIm[i] = pairs[2 * i + 1];
                    }
                } else {
                    for (std::int64_t i = 0; i < r; ++i) {
                        std::memcpy(outRe + i, column + i * s0, kDouble);
                        std::memcpy(outIm + i, column + i * s0 + kDouble, kDouble);
                    }
                }
            } else if (s0 == unit) {
                std::memcpy(outRe, column, static_cast<std::size_t>(r) * kDouble);
            } else {
                for (std::int64_t i = 0; i < r; ++i) std::memcpy(outRe + i, column + i * s0, kDouble);
            }
        }
    }

private:
    // float64 or complex128 in the machine's byte order.
    static bool usable(PyObject* array) {
        const auto* descr =
            py::detail::array_descriptor_proxy(py::detail::array_proxy(array)->descr);
        const bool native = descr->byteorder != '>';
        return native && ((descr->kind == 'f' && descr->elsize == 8) ||
                          (descr->kind == 'c' && descr->elsize == 16));
    }

    // Fortran order over the host's extents: every extent above 1 has the
    // stride of the elements before it (an array without elements always).
    bool lendable() const {
        if (reinterpret_cast<std::uintptr_t>(data_) % alignof(double) != 0) return false;
        std::int64_t step = static_cast<std::int64_t>(kDouble), elements = 1;
        for (std::size_t d = 0; d < dims_.size(); ++d) elements *= dims_[d];
        if (elements == 0) return data_ != nullptr;
        for (std::size_t d = 0; d < dims_.size(); ++d) {
            if (dims_[d] > 1 && strides_[d] != step) return false;
            step *= dims_[d];
        }
        return true;
    }

    py::object array_;
    const void* data_ = nullptr;
    bool isComplex_ = false;
    Extents dims_;
    Extents strides_;
};

std::vector<std::unique_ptr<Operand>> operandsOf(py::handle sequence) {
    std::vector<std::unique_ptr<Operand>> out;
    for (py::handle item : py::reinterpret_borrow<py::sequence>(sequence))
        out.push_back(std::make_unique<Operand>(item));
    return out;
}

// The host arrays of a system (A, B, C, D) made once, for many calls: a
// stream reuses them for every block. The host only reads them.
class HeldSystem {
public:
    explicit HeldSystem(const py::sequence& matrices) {
        auto operands = operandsOf(matrices);
        std::string why;
        bool ok = true;
        arrays_.resize(operands.size());
        {
            py::gil_scoped_release unlocked;
            // Always copies: the caller's matrices may change later, the
            // held system must not.
            for (std::size_t i = 0; i < operands.size() && ok; ++i)
                ok = operands[i]->toHost(arrays_[i], &why, false);
        }
        if (!ok) raiseMemoryError("pilquay: " + why);
    }
    const std::vector<HostArrayPtr>& arrays() const { return arrays_; }
    bool isComplex() const {
        for (const auto& a : arrays_)
            if (vhArrayIsComplex(a.get())) return true;
        return false;
    }

private:
    std::vector<HostArrayPtr> arrays_;
};

// What the unlocked part of a call ended with.
struct Outcome {
    enum Kind { Done, NoMemory, Report, EmptyResult } kind = Done;
    std::string why;          // NoMemory: the host's reason
    std::string identifier;   // Report
    std::string message;
    int emptyResult = 0;
    HostArrayPtr results[2];
};

// Builds the operands' host arrays (after the held ones), calls the module
// once and takes its two results. Runs without the interpreter lock.
Outcome callModule(const vhModule* module, const std::vector<HostArrayPtr>* held,
                   const std::vector<std::unique_ptr<Operand>>& operands) {
    Outcome outcome;
    std::vector<HostArrayPtr> own(operands.size());
    std::vector<const kaArray*> inputs;
    if (held) {
        for (const auto& array : *held) inputs.push_back(array.get());
    }
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (!operands[i]->toHost(own[i], &outcome.why)) {
            outcome.kind = Outcome::NoMemory;
            return outcome;
        }
        inputs.push_back(own[i].get());
    }
    vhCallResult* raw = nullptr;
    const int failed = vhCallInto(module, 2, static_cast<std::int32_t>(inputs.size()), inputs.data(), &raw);
    CallPtr call(raw);
    own.clear();  // the module never keeps its operands
    if (failed) {
        outcome.kind = Outcome::Report;
        outcome.identifier = vhCallErrorId(call.get());
        outcome.message = vhCallErrorMessage(call.get());
        return outcome;
    }
    for (int i = 0; i < 2; ++i) {
        outcome.results[i].reset(vhCallTakeResult(call.get(), i));
        if (!outcome.results[i]) {
            outcome.kind = Outcome::EmptyResult;
            outcome.emptyResult = i;
            return outcome;
        }
    }
    return outcome;
}

[[noreturn]] void raiseReport(const Outcome& outcome) {
    if (outcome.identifier == kOutOfMemory)
        raiseMemoryError("pilquay: " + outcome.message + " (" + outcome.identifier + ")");
    py::object error = py::module_::import("pilquay._errors").attr("PilquayError");
    py::object report = error(decoded(outcome.identifier.c_str()), decoded(outcome.message.c_str()));
    PyErr_SetObject(error.ptr(), report.ptr());
    throw py::error_already_set();
}

// A new Fortran-order numpy array of the host array's extents: over data
// with base as its owner, or with storage of its own when data is null.
// shape: the extents wanted instead of the host's (the same elements in
// Fortran order), or None.
py::object fortranArray(int ndim, const std::int64_t* dims, int typenum, void* data,
                        py::object base, py::handle wanted) {
    auto& api = py::detail::npy_api::get();
    Py_intptr_t shape[Extents::kMax], strides[Extents::kMax];
    Py_intptr_t elements = 1;
    for (int d = 0; d < ndim; ++d) {
        shape[d] = dims[d];
        elements *= dims[d];
    }
    if (!wanted.is_none()) {
        Py_intptr_t other[Extents::kMax], count = 1;
        int n = 0;
        bool fits = true;
        for (py::handle extent : wanted) {
            fits = n < static_cast<int>(Extents::kMax);
            if (!fits) break;
            other[n] = extent.cast<Py_intptr_t>();
            count *= other[n++];
        }
        if (fits && count == elements) {
            ndim = n;
            std::copy(other, other + n, shape);
        }
    }
    Py_intptr_t step = typenum == py::detail::npy_api::NPY_CDOUBLE_ ? 2 * kDouble : kDouble;
    for (int d = 0; d < ndim; ++d) {
        strides[d] = step;
        step *= shape[d];
    }
    PyObject* descr = api.PyArray_DescrFromType_(typenum);
    if (descr == nullptr) throw py::error_already_set();
    auto out = py::reinterpret_steal<py::object>(api.PyArray_NewFromDescr_(
        api.PyArray_Type_, descr, ndim, shape, strides, data,
        data ? py::detail::npy_api::NPY_ARRAY_WRITEABLE_ : 0, nullptr));
    if (!out) throw py::error_already_set();
    if (data && api.PyArray_SetBaseObject_(out.ptr(), base.release().ptr()) != 0)
        throw py::error_already_set();
    return out;
}

py::object fortranArray(const kaArray* array, int typenum, void* data, py::object base,
                        py::handle wanted) {
    return fortranArray(vhArrayNumberOfDimensions(array), vhArrayDimensions(array), typenum, data,
                        std::move(base), wanted);
}

std::int64_t elementCount(const kaArray* array) {
    const std::int64_t* dims = vhArrayDimensions(array);
    std::int64_t elements = 1;
    for (int d = 0; d < vhArrayNumberOfDimensions(array); ++d) elements *= dims[d];
    return elements;
}

// A numpy array for one result: over the real block (the array's base
// destroys the host array), or joined from both blocks into complex128.
py::object resultArray(HostArrayPtr& result, py::handle shape) {
    kaArray* array = result.get();
    if (vhArrayIsComplex(array)) {
        py::object out = fortranArray(array, py::detail::npy_api::NPY_CDOUBLE_, nullptr, {}, shape);
        void* pairs = py::detail::array_proxy(out.ptr())->data;
        if (elementCount(array) >= (1 << 16)) {
            py::gil_scoped_release unlocked;
            vhArrayCopyOutInterleaved(array, pairs, 0);
        } else {
            vhArrayCopyOutInterleaved(array, pairs, 0);
        }
        result.reset();
        return out;
    }
    // An empty block may have no storage; numpy still wants an address.
    static double noElements;
    void* data = vhArrayRealData(array);
    if (data == nullptr) data = &noElements;
    py::capsule owner(array, [](void* p) { vhArrayDestroy(static_cast<kaArray*>(p)); });
    result.release();  // the capsule owns it now
    return fortranArray(array, py::detail::npy_api::NPY_DOUBLE_, data, std::move(owner), shape);
}

// A call with a complex X or a complex system on a large X runs the module
// on tiles: a block of channels x a run of samples, each tile's ZF the ZI
// of the next tile of its channels. The module filters every channel on
// its own, sample after sample from the states it is given, so the tiles
// give the bits of one call; and with a complex X or system the module's
// path does not depend on whether ZI is complex, so a complex ZF carried
// as the next ZI keeps the first tile's path (a real ZI enters it with +0
// imaginary parts, as a complex ZF's are kept). A tile's blocks (X's split
// block, the module's interleaved input and output, Y's split block, about
// 80 bytes a sample) then stay in the core's cache, and each tile's Y is
// joined straight into the result: the only fresh memory is the result.
// Samples per tile and channels per tile while the rows allow (whole lane
// groups of every build). Measured from Python, complex system and X, one
// thread, 64 channels x 10^5 and one channel x 10^6: 2^13 to 2^16 samples
// and 8 to 32 channels all within the machine's noise of each other (about
// 6 ns per sample at n = 1 against 18 in one call); 2^14 keeps a tile's
// blocks about the size of a core's L2 (1 MiB here).
constexpr std::int64_t kTileSamples = 1 << 14;
constexpr std::int64_t kTileChannels = 16;
// From two tiles' worth of samples on: 64 channels x 512 samples take 4-6
// ns per sample on tiles against 8 in one call, one channel x 2^15 7-9
// against 10-11.
constexpr std::int64_t kTiledMinSamples = 1 << 15;

struct TilePlan {
    std::int64_t rows = 0, cols = 0, states = 0, tileRows = 0, tileCols = 0;
};

// Whether a complex call on X of rows x cols runs on tiles, and their
// extents.
bool tileExtents(std::int64_t rows, std::int64_t cols, std::int64_t* tileRows,
                 std::int64_t* tileCols) {
    const std::int64_t limit = INT32_MAX;
    if (rows <= 0 || cols <= 0 || rows > limit || cols > limit || rows > limit / cols ||
        rows * cols < kTiledMinSamples)
        return false;
    *tileCols = std::min(cols, kTileChannels);
    *tileRows = std::min(rows, std::max<std::int64_t>(1, kTileSamples / *tileCols));
    if (*tileRows == rows)  // short columns: more of them in a tile
        *tileCols = std::min(cols, std::max(*tileCols, kTileSamples / rows));
    return true;
}

// Whether the call runs on tiles, and their extents. Only calls whose
// every count the module takes stays the same check in each tile: X and
// ZI of two extents and the same columns, every count within the module's
// 32-bit limits (a whole call beyond them fails where its tiles would not).
bool planTiles(const std::vector<std::unique_ptr<Operand>>& operands,
               const std::vector<HostArrayPtr>* held, TilePlan* plan) {
    if (operands.size() != (held ? 2u : 6u) || (held && held->size() != 4)) return false;
    const Operand& x = *operands[operands.size() - 2];
    const Operand& zi = *operands[operands.size() - 1];
    bool systemComplex = false;
    for (int i = 0; i < 4; ++i)
        systemComplex = systemComplex ||
                        (held ? vhArrayIsComplex((*held)[i].get()) != 0 : operands[i]->isComplex());
    if (!x.isComplex() && !systemComplex) return false;
    if (x.dims().size() != 2 || zi.dims().size() != 2 || zi.dims()[1] != x.dims()[1]) return false;
    const std::int64_t rows = x.dims()[0], cols = x.dims()[1], states = zi.dims()[0];
    const std::int64_t limit = INT32_MAX;
    if (states > limit || (cols > 0 && states > limit / cols)) return false;
    plan->rows = rows;
    plan->cols = cols;
    plan->states = states;
    return tileExtents(rows, cols, &plan->tileRows, &plan->tileCols);
}

bool isComplexMatrix(const kaArray* array, std::int64_t rows, std::int64_t cols) {
    return array && vhArrayIsComplex(array) && vhArrayNumberOfDimensions(array) == 2 &&
           vhArrayDimensions(array)[0] == rows && vhArrayDimensions(array)[1] == cols;
}

// Joins a complex rows x cols host array into pairs with `stride` pairs from
// one column to the next.
void joinInto(const kaArray* array, std::int64_t rows, std::int64_t cols, double* pairs,
              std::int64_t stride) {
    const auto* re = static_cast<const double*>(vhArrayRealData(array));
    const auto* im = static_cast<const double*>(vhArrayImagData(array));
    for (std::int64_t j = 0; j < cols; ++j) {
        const double* r = re + j * rows;
        const double* i = im + j * rows;
        double* out = pairs + 2 * j * stride;
        for (std::int64_t k = 0; k < rows; ++k) {
            out[2 * k] = r[k];
            out[2 * k + 1] = i[k];
        }
    }
}

HostArrayPtr createMatrix(bool isComplex, std::int64_t rows, std::int64_t cols) {
    const std::int64_t dims[2] = {rows, cols};
    kaArray* made = nullptr;
    if (vhArrayCreateInto(kaDOUBLE_CLASS, isComplex ? 1 : 0, 2, dims, &made)) return nullptr;
    return HostArrayPtr(made);
}

// A rows x cols view over the blocks of a larger host array.
HostArrayPtr viewOf(const kaArray* block, std::int64_t rows, std::int64_t cols) {
    const std::int64_t dims[2] = {rows, cols};
    const int isComplex = vhArrayIsComplex(block);
    return HostArrayPtr(vhArrayBorrow(kaDOUBLE_CLASS, isComplex, 2, dims, vhArrayRealData(block),
                                      isComplex ? vhArrayImagData(block) : nullptr));
}

// Runs the planned tiles, joining Y into y's pairs (rows per column) and
// the last ZF of every channel block into zf's (states per column). False
// when a host array cannot be made or a tile fails or gives results of
// other extents or complexity: the caller then makes the whole call, whose
// error is the one to report. Runs without the interpreter lock.
bool runTiles(const vhModule* module, const std::vector<HostArrayPtr>* held,
              const std::vector<std::unique_ptr<Operand>>& operands, const TilePlan& plan,
              double* y, double* zf) {
    const Operand& x = *operands[operands.size() - 2];
    const Operand& zi = *operands[operands.size() - 1];
    std::vector<HostArrayPtr> own(held ? 0 : 4);
    const kaArray* inputs[6];
    std::string why;
    for (int i = 0; i < 4; ++i) {
        if (!held && !operands[i]->toHost(own[i], &why)) return false;
        inputs[i] = held ? (*held)[i].get() : own[i].get();
    }
    // One block each for X's and ZI's tiles, reused by every tile.
    HostArrayPtr xBlock = createMatrix(x.isComplex(), plan.tileRows, plan.tileCols);
    HostArrayPtr ziBlock = createMatrix(zi.isComplex(), plan.states, plan.tileCols);
    if (!xBlock || !ziBlock) return false;
    auto* xRe = static_cast<double*>(vhArrayRealData(xBlock.get()));
    auto* xIm = static_cast<double*>(vhArrayImagData(xBlock.get()));
    auto* ziRe = static_cast<double*>(vhArrayRealData(ziBlock.get()));
    auto* ziIm = static_cast<double*>(vhArrayImagData(ziBlock.get()));
    for (std::int64_t c0 = 0; c0 < plan.cols; c0 += plan.tileCols) {
        const std::int64_t c = std::min(plan.tileCols, plan.cols - c0);
        HostArrayPtr carried;  // the last tile's ZF
        for (std::int64_t r0 = 0; r0 < plan.rows; r0 += plan.tileRows) {
            const std::int64_t r = std::min(plan.tileRows, plan.rows - r0);
            HostArrayPtr xTile = viewOf(xBlock.get(), r, c);
            if (!xTile) return false;
            x.copyTile(r0, r, c0, c, xRe, xIm);
            HostArrayPtr ziTile;
            if (r0 == 0) {
                ziTile = viewOf(ziBlock.get(), plan.states, c);
                if (!ziTile) return false;
                zi.copyTile(0, plan.states, c0, c, ziRe, ziIm);
            }
            inputs[4] = xTile.get();
            inputs[5] = r0 == 0 ? ziTile.get() : carried.get();
            vhCallResult* raw = nullptr;
            const int failed = vhCallInto(module, 2, 6, inputs, &raw);
            CallPtr call(raw);
            if (failed) return false;
            const kaArray* yTile = vhCallResultArray(call.get(), 0);
            if (!isComplexMatrix(yTile, r, c)) return false;
            joinInto(yTile, r, c, y + 2 * (c0 * plan.rows + r0), plan.rows);
            HostArrayPtr zfTile(vhCallTakeResult(call.get(), 1));
            if (!isComplexMatrix(zfTile.get(), plan.states, c)) return false;
            carried = std::move(zfTile);
        }
        joinInto(carried.get(), plan.states, c, zf + 2 * c0 * plan.states, plan.states);
    }
    return true;
}

// (Y, ZF): Y with the extents yShape, and ZF with zfShape when every
// operand is real (the module then returns ZI's extents), where they are
// given and hold as many elements; else with the host's extents.
py::tuple call(std::uintptr_t module, const std::vector<HostArrayPtr>* held, py::handle operands,
               py::handle yShape, py::handle zfShape) {
    auto buffers = operandsOf(operands);
    bool anyComplex = false;
    for (const auto& b : buffers) anyComplex = anyComplex || b->isComplex();
    if (held) {
        for (const auto& a : *held) anyComplex = anyComplex || vhArrayIsComplex(a.get()) != 0;
    }
    const auto* handle = reinterpret_cast<const vhModule*>(module);
    TilePlan plan;
    py::object y, zf;
    if (planTiles(buffers, held, &plan)) {
        const std::int64_t yDims[2] = {plan.rows, plan.cols}, zfDims[2] = {plan.states, plan.cols};
        const int pairs = py::detail::npy_api::NPY_CDOUBLE_;
        try {
            y = fortranArray(2, yDims, pairs, nullptr, {}, yShape);
            zf = fortranArray(2, zfDims, pairs, nullptr, {}, py::none());
        } catch (py::error_already_set& e) {
            // No room for the results: the whole call reports it as today.
            if (!e.matches(PyExc_MemoryError)) throw;
            y = zf = py::object();
        }
    }
    if (y && zf) {
        auto* yData = reinterpret_cast<double*>(py::detail::array_proxy(y.ptr())->data);
        auto* zfData = reinterpret_cast<double*>(py::detail::array_proxy(zf.ptr())->data);
        bool tiled;
        {
            py::gil_scoped_release unlocked;
            tiled = runTiles(handle, held, buffers, plan, yData, zfData);
        }
        if (tiled) return py::make_tuple(std::move(y), std::move(zf));
        y = zf = py::object();  // the whole call makes its own
    }
    Outcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = callModule(handle, held, buffers);
    }
    buffers.clear();
    switch (outcome.kind) {
        case Outcome::NoMemory: raiseMemoryError("pilquay: " + outcome.why);
        case Outcome::Report: raiseReport(outcome);
        case Outcome::EmptyResult: {
            const std::string text =
                "pilquay: the module left result " + std::to_string(outcome.emptyResult) + " empty";
            PyErr_SetString(PyExc_RuntimeError, text.c_str());
            throw py::error_already_set();
        }
        case Outcome::Done: break;
    }
    y = resultArray(outcome.results[0], yShape);
    zf = resultArray(outcome.results[1], anyComplex ? py::none() : zfShape);
    return py::make_tuple(std::move(y), std::move(zf));
}

// Every element of a float64 or complex128 numpy array finite, read at its
// strides.
bool finite(py::handle object) {
    auto& api = py::detail::npy_api::get();
    if (!api.PyArray_Check_(object.ptr())) throw py::type_error("pilquay: a numpy array expected");
    const auto* a = py::detail::array_proxy(object.ptr());
    const auto* descr = py::detail::array_descriptor_proxy(a->descr);
    const bool isComplex = descr->kind == 'c' && descr->elsize == 16;
    if (!isComplex && !(descr->kind == 'f' && descr->elsize == 8))
        throw py::type_error("pilquay: float64 or complex128 expected");
    const int ndim = a->nd;
    const int per = isComplex ? 2 : 1;
    for (int d = 0; d < ndim; ++d)
        if (a->dimensions[d] == 0) return true;
    Py_intptr_t index[Extents::kMax] = {};
    const auto* base = reinterpret_cast<const unsigned char*>(a->data);
    for (;;) {
        Py_intptr_t offset = 0;
        for (int d = 0; d < ndim; ++d) offset += index[d] * a->strides[d];
        const auto* v = reinterpret_cast<const double*>(base + offset);
        for (int k = 0; k < per; ++k)
            if (!std::isfinite(v[k])) return false;
        int d = ndim - 1;
        while (d >= 0 && ++index[d] == a->dimensions[d]) index[d--] = 0;
        if (d < 0) return true;
    }
}

}  // namespace

PYBIND11_MODULE(_binding, m) {
    m.doc() = "pilquay's call path in one crossing into C.";
    py::class_<HeldSystem>(m, "System",
                           "The host arrays of a system (A, B, C, D), copied once, for many calls.")
        .def(py::init<const py::sequence&>(), py::arg("matrices"))
        .def_property_readonly("is_complex", &HeldSystem::isComplex);
    m.def("call",
          [](std::uintptr_t module, py::handle operands, py::handle yShape, py::handle zfShape) {
              return call(module, nullptr, operands, yShape, zfShape);
          },
          py::arg("module"), py::arg("operands"), py::arg("y_shape") = py::none(),
          py::arg("zf_shape") = py::none(),
          "Calls the module once with the operands; returns (Y, ZF), Y with the extents\n"
          "y_shape and ZF with zf_shape when every operand is real, where given (and\n"
          "holding as many elements), else with the host's extents.");
    m.def("call_system",
          [](std::uintptr_t module, const HeldSystem& system, py::handle signal, py::handle yShape,
             py::handle zfShape) { return call(module, &system.arrays(), signal, yShape, zfShape); },
          py::arg("module"), py::arg("system"), py::arg("operands"),
          py::arg("y_shape") = py::none(), py::arg("zf_shape") = py::none(),
          "call with a held system's matrices before the operands (X, ZI).");
    m.def("tile_extents",
          [](std::int64_t rows, std::int64_t cols) -> py::object {
              std::int64_t tileRows = 0, tileCols = 0;
              if (!tileExtents(rows, cols, &tileRows, &tileCols)) return py::none();
              return py::make_tuple(tileRows, tileCols);
          },
          py::arg("rows"), py::arg("cols"),
          "(rows, cols) of the tiles a call with a complex X or system on X of rows x cols\n"
          "runs on, or None when it runs as one call.");
    m.def("all_finite", [](py::args arrays) {
        for (py::handle a : arrays)
            if (!finite(a)) return false;
        return true;
    }, "True when every element of every float64 or complex128 array is finite.");
}
