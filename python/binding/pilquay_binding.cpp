// pilquay._binding: one call from numpy into the engine
// (pilquay_engine.h), with the interpreter lock let go once.
//
// The operands are numpy arrays of native float64 or complex128, of any
// strides, as the package's conventions make them (anything else is a
// TypeError). The system's matrices become host
// arrays (lent where real and Fortran-ordered, else copied); X and ZI are
// handed to the engine as strided views, and Y and ZF are new numpy arrays
// in X's memory order (numpy's order='K') that the engine writes in place.
// Every host array is held by an owner in this file, so an exception
// anywhere releases it; no Python code runs while the engine does, so a
// KeyboardInterrupt lands before the call starts or after its results are
// numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "minihost/huge_pages.h"
#include "linear_filter.h"
#include "pilquay_engine.h"

namespace py = pybind11;

namespace {

constexpr std::size_t kDouble = sizeof(double);

struct DestroyArray {
    void operator()(kaArray* array) const { vhArrayDestroy(array); }
};
using HostArray = std::unique_ptr<kaArray, DestroyArray>;

[[noreturn]] void raise(PyObject* type, const std::string& text) {
    PyObject* message =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (message == nullptr) throw py::error_already_set();
    PyErr_SetObject(type, message);
    Py_DECREF(message);
    throw py::error_already_set();
}

bool isDouble(const py::array& a) {
    const py::dtype d = a.dtype();
    const bool native = d.byteorder() != '>';
    return native && ((d.kind() == 'f' && d.itemsize() == 8) || (d.kind() == 'c' && d.itemsize() == 16));
}

// The operand, checked: a numpy array of native float64 or complex128. The
// package's conventions (pilquay._conventions.as_double) decide which
// operands the filter takes and make them so; anything else reaching here
// is refused, never converted, so that the rule lives there alone.
py::array doubleOperand(py::handle object) {
    std::string kind = Py_TYPE(object.ptr())->tp_name;
    if (py::isinstance<py::array>(object)) {
        auto given = py::reinterpret_borrow<py::array>(object);
        if (isDouble(given)) return given;
        kind = py::str(given.dtype()).cast<std::string>();
    }
    raise(PyExc_TypeError, "pilquay: the binding takes native float64 or complex128 arrays, not " +
                               kind + " (pilquay._conventions.as_double converts an operand)");
}

bool isComplex(const py::array& a) { return a.dtype().kind() == 'c'; }

// A numpy array's extents and strides as the engine reads them: at least
// one extent (a scalar is one element). No heap: a small call makes four.
struct Shape {
    static constexpr std::size_t kMax = 64;  // numpy's most dimensions
    std::int64_t dims[kMax], strides[kMax];
    std::size_t count = 0;
    explicit Shape(const py::array& a) {
        count = std::min<std::size_t>(static_cast<std::size_t>(a.ndim()), kMax);
        for (std::size_t d = 0; d < count; ++d) {
            dims[d] = a.shape(static_cast<py::ssize_t>(d));
            strides[d] = a.strides(static_cast<py::ssize_t>(d));
        }
        if (count == 0) dims[0] = 1, strides[0] = 0, count = 1;
    }
    std::size_t size() const { return count; }
};

pilquayView viewOf(const py::array& a, const Shape& s) {
    return pilquayView{const_cast<void*>(a.data()), isComplex(a) ? 1 : 0,
                       static_cast<std::int32_t>(s.size()), s.dims, s.strides};
}

// A system matrix as a host array: lent when real and Fortran-ordered (and
// `mayLend`), else copied. Runs without the interpreter lock; false with
// the host's reason in *why.
bool toHost(const py::array& a, bool mayLend, HostArray* out, std::string* why) {
    const Shape s(a);
    const pilquayView view = viewOf(a, s);
    kaArray* made = nullptr;
    pilquayOutcome outcome{};
    if (pilquayHostArray(&view, mayLend ? 1 : 0, "a system matrix", &made, &outcome) != PILQUAY_DONE)
        return *why = outcome.message, false;
    out->reset(made);
    return true;
}

// The host arrays of a system (A, B, C, D), copied once for many calls: a
// stream reuses them for every block. The host only reads them.
class HeldSystem {
public:
    explicit HeldSystem(const py::sequence& matrices) : matrices_(py::tuple(matrices)) {
        if (py::len(matrices) != 4) throw py::value_error("pilquay: a system is four matrices");
        std::vector<py::array> arrays;
        for (py::handle m : matrices) arrays.push_back(doubleOperand(m));
        std::string why;
        bool ok = true;
        {
            py::gil_scoped_release unlocked;
            // Copies: the caller's matrices may change later, the held
            // system must not.
            for (std::size_t i = 0; i < 4 && ok; ++i) ok = toHost(arrays[i], false, &held_[i], &why);
        }
        if (!ok) raise(PyExc_MemoryError, "pilquay: " + why);
    }
    const HostArray* arrays() const { return held_; }
    const py::tuple& matrices() const { return matrices_; }
    bool isComplex() const {
        for (const auto& a : held_)
            if (vhArrayIsComplex(a.get())) return true;
        return false;
    }

private:
    py::tuple matrices_;
    HostArray held_[4];
};

// Results from this size on get fresh zero pages of their own, mapped on
// 2 MiB boundaries with transparent-huge-page advice and untouched: the
// engine's threads fault them in as they write their channels (few faults,
// on huge pages), and the host writes no zeros first.
constexpr std::size_t kFreshMin = minihost::kHugeMapMin;

// A zero-filled block of at least `bytes` for a numpy array, unmapped with
// the capsule that owns it; null when it cannot be mapped.
void* freshPages(std::size_t bytes, py::capsule* owner) {
    std::size_t length = 0;
    void* block = minihost::mapHugeZeroed(bytes, &length);
    if (block == nullptr) return nullptr;
    struct Mapping {
        void* at;
        std::size_t length;
    };
    auto* mapping = new Mapping{block, length};
    *owner = py::capsule(mapping, [](void* m) {
        auto* mapped = static_cast<Mapping*>(m);
        munmap(mapped->at, mapped->length);
        delete mapped;
    });
    return block;
}

// A new array of the given extents whose axes lie in memory in the order
// of `like`'s strides, largest first (numpy's order='K'; ties keep the
// axis order): C order for a C-ordered X, Fortran for a Fortran one.
// *zeroed: whether it holds fresh zero pages.
py::array inOrderOfType(const Shape& like, const Shape& extents, const py::dtype& dtype,
                        py::ssize_t ndim, bool* zeroed = nullptr) {
    // No heap beyond numpy's own: a small call makes two of these.
    const std::size_t count = extents.size();
    const std::int64_t* dims = extents.dims;
    std::size_t order[Shape::kMax];
    for (std::size_t k = 0; k < count; ++k) order[k] = k;
    if (like.size() == count) {
        // Insertion sort, largest stride first: stable, and count is small.
        for (std::size_t i = 1; i < count; ++i) {
            const std::size_t axis = order[i];
            std::size_t j = i;
            for (; j > 0 && std::llabs(like.strides[order[j - 1]]) < std::llabs(like.strides[axis]); --j)
                order[j] = order[j - 1];
            order[j] = axis;
        }
    }
    py::ssize_t strides[Shape::kMax], shape[Shape::kMax];
    py::ssize_t step = dtype.itemsize();
    for (std::size_t k = count; k-- > 0;) {
        strides[order[k]] = step;
        step *= std::max<py::ssize_t>(dims[order[k]], 1);
    }
    for (std::size_t k = 0; k < count; ++k) shape[k] = dims[k];
    const auto n = static_cast<std::size_t>(ndim);  // 0 for a 0-d array, else count
    const py::array::ShapeContainer shapeOf(shape, shape + n);
    const py::array::StridesContainer stridesOf(strides, strides + n);
    if (zeroed) *zeroed = false;
    if (zeroed && static_cast<std::size_t>(step) >= kFreshMin) {
        py::capsule owner;
        void* block = freshPages(static_cast<std::size_t>(step), &owner);
        if (block) {
            *zeroed = true;
            return py::array(dtype, shapeOf, stridesOf, block, owner);
        }
    }
    return py::array(dtype, shapeOf, stridesOf);
}

py::array inOrderOf(const Shape& like, const Shape& extents, bool complex, py::ssize_t ndim,
                    bool* zeroed = nullptr) {
    const py::dtype dtype = complex ? py::dtype::of<std::complex<double>>() : py::dtype::of<double>();
    return inOrderOfType(like, extents, dtype, ndim, zeroed);
}

std::int64_t procBytes(const char* path, const char* const* keys, int count) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[256];
    std::int64_t total = 0;
    int found = 0;
    while (std::fgets(line, sizeof line, f)) {
        for (int k = 0; k < count; ++k) {
            const std::size_t n = std::strlen(keys[k]);
            if (std::strncmp(line, keys[k], n) == 0 && line[n] == ':') {
                total += std::strtoll(line + n + 1, nullptr, 10) * 1024;
                ++found;
            }
        }
    }
    std::fclose(f);
    return found == count ? total : -1;
}

// Bytes a call may still take, or -1 when nothing tells: the least of the
// address space left under RLIMIT_AS and the memory the system can still
// give (MemAvailable + SwapFree).
std::int64_t availableBytes() {
    std::int64_t least = -1;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const char* keys[] = {"VmSize"};
        const std::int64_t mapped = procBytes("/proc/self/status", keys, 1);
        least = static_cast<std::int64_t>(limit.rlim_cur) - std::max<std::int64_t>(mapped, 0);
    }
    const char* keys[] = {"MemAvailable", "SwapFree"};
    const std::int64_t system = procBytes("/proc/meminfo", keys, 2);
    if (system >= 0) least = least < 0 ? system : std::min(least, system);
    return least;
}

std::int64_t bytesOf(const Shape& shape, bool complex) {
    std::int64_t n = complex ? 16 : 8;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        const std::int64_t d = shape.dims[k];
        n = d == 0 ? 0 : (n > INT64_MAX / d ? INT64_MAX : n * d);
    }
    return n;
}

// A call whose results (`results` bytes) and the engine's own blocks
// (scratch(), read only for large calls) cannot fit in the memory left
// fails at once, a MemoryError naming the bytes, rather than run into the
// out-of-memory killer part-way. Reading what is available costs more than
// a small call: calls below 16 MiB are not checked (with results below
// 1 MiB the engine's blocks stay below that too).
template <class Scratch>
void refuseWhatCannotFit(std::int64_t results, Scratch&& scratch) {
    const std::int64_t more = results < (std::int64_t(1) << 20) ? 0 : scratch();
    const std::int64_t need = more > INT64_MAX - results ? INT64_MAX : results + more;
    const std::int64_t free = need < (std::int64_t(16) << 20) ? -1 : availableBytes();
    if (free >= 0 && need > free) {
        raise(PyExc_MemoryError, "pilquay: the call's blocks (X, Y, ZF and scratch) need " +
                                     std::to_string(need) + " bytes and " +
                                     std::to_string(std::max<std::int64_t>(free, 0)) +
                                     " are available");
    }
}

// pilquay._errors.PilquayError, fetched once when the module loads and held
// for the process's life (never released: the interpreter may have gone by
// the time static objects are destroyed).
PyObject* pilquayError = nullptr;

void raiseOutcome(const pilquayOutcome& outcome) {
    const std::string identifier = outcome.identifier, message = outcome.message;
    if (outcome.status == PILQUAY_NO_MEMORY) raise(PyExc_MemoryError, "pilquay: " + message);
    if (outcome.status == PILQUAY_MISFIT || outcome.status == PILQUAY_FAILED)
        raise(PyExc_RuntimeError, message);
    if (identifier == VH_OUT_OF_MEMORY)
        raise(PyExc_MemoryError, "pilquay: " + message + " (" + identifier + ")");
    auto decode = [](const std::string& s) {
        return py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
    };
    py::object report =
        py::reinterpret_borrow<py::object>(pilquayError)(decode(identifier), decode(message));
    PyErr_SetObject(pilquayError, report.ptr());
    throw py::error_already_set();
}

// (Y, ZF) of X (time first: samples, then the channels' extents) from the
// states ZI (states, then the channels' extents).
py::tuple filter(std::uintptr_t module, py::handle system, py::handle xObject,
                 py::handle ziObject, std::int32_t threads, std::int32_t groupWidth) {
    const py::array x = doubleOperand(xObject), zi = doubleOperand(ziObject);
    HostArray own[4];
    // One type lookup: a tuple is no held system, and anything else that
    // is none either fails the cast.
    const HeldSystem* held = nullptr;
    if (!PyTuple_Check(system.ptr())) {
        try {
            held = system.cast<const HeldSystem*>();
        } catch (const py::cast_error&) {
            held = nullptr;
        }
    }
    py::array matrices[4];
    bool systemComplex = held && held->isComplex();
    if (!held) {
        const auto sequence = py::reinterpret_borrow<py::sequence>(system);
        if (py::len(sequence) != 4) throw py::value_error("pilquay: a system is four matrices");
        for (std::size_t i = 0; i < 4; ++i) {
            matrices[i] = doubleOperand(sequence[i]);
            systemComplex = systemComplex || isComplex(matrices[i]);
        }
    }
    const bool complex = systemComplex || isComplex(x) || isComplex(zi);
    const Shape xs(x), zis(zi);

    pilquayRequest request{};
    request.module = reinterpret_cast<const vhModule*>(module);
    request.x = viewOf(x, xs);
    request.zi = viewOf(zi, zis);
    request.threads = threads;
    request.groupWidth = groupWidth;
    // Y and ZF in X's memory order; the engine's scratch counted before
    // anything is made.
    request.y = pilquayView{nullptr, complex, request.x.ndim, xs.dims, xs.strides};
    request.zf = pilquayView{nullptr, complex, request.zi.ndim, zis.dims, zis.strides};
    refuseWhatCannotFit(bytesOf(xs, complex) + bytesOf(zis, complex),
                        [&] { return pilquayCallBytes(&request); });
    bool yZeroed = false;
    py::array y = inOrderOf(xs, xs, complex, x.ndim(), &yZeroed);
    request.yZeroed = yZeroed ? 1 : 0;
    py::array zf = inOrderOf(xs, zis, complex, zi.ndim());
    const Shape ys(y), zfs(zf);
    request.y = viewOf(y, ys);
    request.zf = viewOf(zf, zfs);

    pilquayOutcome outcome{};
    std::string why;
    bool made = true;
    {
        py::gil_scoped_release unlocked;
        for (int i = 0; i < 4 && made; ++i) {
            if (held) {
                request.system[i] = held->arrays()[i].get();
            } else {
                made = toHost(matrices[i], true, &own[i], &why);
                request.system[i] = own[i].get();
            }
        }
        if (made) pilquayFilter(&request, &outcome);
        for (auto& a : own) a.reset();
    }
    if (!made) raise(PyExc_MemoryError, "pilquay: " + why);
    if (outcome.status != PILQUAY_DONE) raiseOutcome(outcome);
    return py::make_tuple(std::move(y), std::move(zf));
}

// Whether every double of doubles [p, p + count) is finite: its exponent
// bits not all set (an infinity or NaN). Read as integers, so no NaN
// payload is touched and no floating-point operation runs.
bool finiteRun(const unsigned char* p, std::size_t count) {
    constexpr std::uint64_t kExponent = 0x7ff0000000000000ull;
    constexpr std::size_t kChunk = 512;  // doubles read between early exits
    while (count > 0) {
        const std::size_t here = std::min(count, kChunk);
        bool bad = false;
        for (std::size_t i = 0; i < here; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, p + i * kDouble, kDouble);
            bad |= (bits & kExponent) == kExponent;
        }
        if (bad) return false;
        p += here * kDouble;
        count -= here;
    }
    return true;
}

// Every element of a float64 or complex128 numpy array finite, read at its
// strides: in one pass where its elements fill one span of memory (C or
// Fortran order), else along its last axis for every index of the others.
bool finite(py::handle object) {
    if (!py::isinstance<py::array>(object)) throw py::type_error("pilquay: a numpy array expected");
    const auto a = py::reinterpret_borrow<py::array>(object);
    if (!isDouble(a)) throw py::type_error("pilquay: float64 or complex128 expected");
    const std::size_t per = isComplex(a) ? 2 : 1;
    const auto ndim = static_cast<int>(a.ndim());
    if (a.size() == 0) return true;
    const auto* base = static_cast<const unsigned char*>(a.data());
    if (a.flags() & (py::array::c_style | py::array::f_style))
        return finiteRun(base, static_cast<std::size_t>(a.size()) * per);
    const int last = ndim - 1;  // ndim >= 1 here: a 0-d array is dense
    const py::ssize_t run = a.shape(last), step = a.strides(last);
    std::vector<py::ssize_t> index(static_cast<std::size_t>(ndim), 0);
    for (;;) {
        py::ssize_t offset = 0;
        for (int d = 0; d < last; ++d) offset += index[d] * a.strides(d);
        for (py::ssize_t i = 0; i < run; ++i)
            if (!finiteRun(base + offset + i * step, per)) return false;
        int d = last - 1;
        while (d >= 0 && ++index[d] == a.shape(d)) index[d--] = 0;
        if (d < 0) return true;
    }
}

// The environment variables a call's defaults come from, read with getenv:
// os.environ's assignments and deletions reach it through putenv and
// unsetenv, and each value is decoded as os.environ decodes it (the file
// system's encoding, undecodable bytes as surrogates). None where unset.
py::tuple callEnvironment() {
    static const char* const kNames[] = {"PILQUAY_KERNELS", "PILQUAY_THREADS", "OMP_NUM_THREADS"};
    py::tuple values(3);
    for (std::size_t i = 0; i < 3; ++i) {
        const char* text = std::getenv(kNames[i]);
        if (text == nullptr) {
            values[i] = py::none();
            continue;
        }
        PyObject* decoded = PyUnicode_DecodeFSDefault(text);
        if (decoded == nullptr) throw py::error_already_set();
        values[i] = py::reinterpret_steal<py::object>(decoded);
    }
    return values;
}

// ---- lfilter and sosfilt in SciPy's order (linear_filter.h) ----

// The engine's number type for a native float32, float64, complex64 or
// complex128 dtype, else -1.
int linearType(const py::dtype& d) {
    if (d.byteorder() == '>') return -1;
    const auto size = d.itemsize();
    if (d.kind() == 'f')
        return size == 4 ? PILQUAY_LINEAR_FLOAT32 : size == 8 ? PILQUAY_LINEAR_FLOAT64 : -1;
    if (d.kind() == 'c')
        return size == 8 ? PILQUAY_LINEAR_COMPLEX64 : size == 16 ? PILQUAY_LINEAR_COMPLEX128 : -1;
    return -1;
}

// A view's extents and byte strides: the time (or states) extents first,
// then X's other axes, the one with the smallest stride in X first, so
// that neighbouring channels in memory are neighbouring lanes.
struct LinearView {
    std::int64_t dims[Shape::kMax + 1], strides[Shape::kMax + 1];
    std::int32_t ndim = 0;
    void add(std::int64_t d, std::int64_t s) { dims[ndim] = d, strides[ndim] = s, ++ndim; }
    pilquayView view(const py::array& a) {
        return pilquayView{const_cast<void*>(a.data()), 0, ndim, dims, strides};
    }
};

// Whether h is an aligned numpy array of an engine dtype (`like`'s where
// given).
bool engineArray(py::handle h, const py::dtype* like) {
    if (!py::isinstance<py::array>(h)) return false;
    const auto a = py::reinterpret_borrow<py::array>(h);
    constexpr int kAligned = 0x0100;  // numpy's NPY_ARRAY_ALIGNED
    if (!(a.flags() & kAligned) || linearType(a.dtype()) < 0) return false;
    return like == nullptr || a.dtype().is(*like);
}

// (Y) or (Y, ZF) of lfilter (kind DIRECT or FIR) or sosfilt (SECTIONS)
// along `axis` (0 .. x.ndim - 1): b, a, x and zi of one dtype, b and a
// contiguous (a unused but for DIRECT; b the (sections, 6) rows for
// SECTIONS, the taps divided by a[0] for FIR); zi None or of the states'
// extents, lfilter's axes of extent 1 broadcast. Y is in X's memory order,
// ZF in C order.
py::object linearFilter(std::int32_t kind, const py::array& b, const py::array& a,
                        const py::array& x, py::handle ziObject, std::int32_t axis,
                        std::int32_t threads, py::handle outObject) {
    const int type = linearType(x.dtype());
    if (type < 0 || !x.dtype().is(b.dtype()) || !x.dtype().is(a.dtype()))
        throw py::type_error("pilquay: b, a and x must share one float32, float64, complex64 "
                             "or complex128 dtype");
    if (!(b.flags() & py::array::c_style) || !(a.flags() & py::array::c_style))
        throw py::value_error("pilquay: b and a must be contiguous");
    const auto ndim = static_cast<std::int32_t>(x.ndim());
    if (ndim < 1 || ndim > 32 || axis < 0 || axis >= ndim)
        throw py::value_error("pilquay: x must have 1 to 32 axes and axis one of them");
    const bool sections = kind == PILQUAY_LINEAR_SECTIONS;
    const std::int64_t count = sections ? b.shape(0) : 0;
    const std::int64_t n = sections ? 2
                           : kind == PILQUAY_LINEAR_FIR
                               ? b.size() - 1
                               : std::max<std::int64_t>(b.size(), a.size()) - 1;
    // X's other axes, smallest stride first.
    std::int32_t order[32];
    std::int32_t others = 0;
    for (std::int32_t d = 0; d < ndim; ++d)
        if (d != axis) order[others++] = d;
    std::stable_sort(order, order + others, [&](std::int32_t p, std::int32_t q) {
        return std::llabs(x.strides(p)) < std::llabs(x.strides(q));
    });
    const Shape xs(x);
    LinearView xv, yv, ziv, zfv;
    xv.add(x.shape(axis), x.strides(axis));
    for (std::int32_t k = 0; k < others; ++k) xv.add(x.shape(order[k]), x.strides(order[k]));
    const pilquayView xview = xv.view(x);
    py::array zi, zf;
    pilquayView ziview{}, zfview{};
    const bool withStates = !ziObject.is_none();
    std::vector<py::ssize_t> zfShape;
    if (withStates) {
        zi = py::reinterpret_borrow<py::array>(ziObject);
        if (!zi.dtype().is(x.dtype())) throw py::type_error("pilquay: zi must have x's dtype");
        const std::int32_t lead = sections ? 1 : 0;  // zi's axis for x's axis 0
        if (zi.ndim() != ndim + lead || (sections && zi.shape(0) != count) ||
            zi.shape(axis + lead) != n)
            throw py::value_error("pilquay: zi does not have the states' extents");
        zfShape.resize(static_cast<std::size_t>(ndim + lead));
        if (sections) zfShape[0] = count;
        for (std::int32_t d = 0; d < ndim; ++d) zfShape[d + lead] = d == axis ? n : x.shape(d);
        if (sections) ziv.add(count, zi.strides(0));
        ziv.add(n, zi.strides(axis + lead));
        for (std::int32_t k = 0; k < others; ++k) {
            const std::int32_t d = order[k] + lead;
            const py::ssize_t extent = zi.shape(d);
            if (extent != x.shape(order[k]) && (sections || extent != 1))
                throw py::value_error("pilquay: zi does not have the states' extents");
            ziv.add(x.shape(order[k]), extent == x.shape(order[k]) ? zi.strides(d) : 0);
        }
        ziview = ziv.view(zi);
    }
    // Y and ZF, and the engine's blocks for them, counted before anything
    // is made: Y in X's memory order has X's extents, so X's view stands
    // for it (and ZI's for ZF).
    const std::int64_t bLength = sections ? count : b.size();
    auto bytesOfExtents = [&](const py::ssize_t* dims, std::size_t k) {
        std::int64_t bytes = x.dtype().itemsize();
        for (std::size_t d = 0; d < k; ++d)
            bytes = dims[d] == 0 ? 0 : bytes > INT64_MAX / dims[d] ? INT64_MAX : bytes * dims[d];
        return bytes;
    };
    const std::int64_t yBytes = bytesOfExtents(x.shape(), static_cast<std::size_t>(ndim));
    const std::int64_t zfBytes = withStates ? bytesOfExtents(zfShape.data(), zfShape.size()) : 0;
    // Y given (out): X's dtype and extents, writable and aligned; it may be
    // X itself, never an FIR filter's (the engine refuses that).
    const bool given = !outObject.is_none();
    py::array out;
    if (given) {
        if (!engineArray(outObject, nullptr)) throw py::type_error("pilquay: out must be an aligned numpy array");
        out = py::reinterpret_borrow<py::array>(outObject);
        if (!out.dtype().is(x.dtype()) || out.ndim() != x.ndim() || !out.writeable())
            throw py::value_error("pilquay: out must be a writable array of x's dtype and shape");
        for (std::int32_t d = 0; d < ndim; ++d)
            if (out.shape(d) != x.shape(d))
                throw py::value_error("pilquay: out must be a writable array of x's dtype and shape");
    }
    const std::int64_t made = given ? 0 : yBytes;
    refuseWhatCannotFit(made > INT64_MAX - zfBytes ? INT64_MAX : made + zfBytes, [&] {
        return pilquayLinearFilterBytes(kind, type, b.data(), bLength, a.data(), a.size(), &xview,
                                        withStates ? &ziview : nullptr, &xview,
                                        withStates ? &ziview : nullptr, threads);
    });
    // A large Y on fresh huge pages, as filter's: the engine's threads fault
    // them in as they write their channels. Below 32 MiB, glibc's largest
    // threshold for mapping a block of its own, numpy's allocator hands
    // back memory already faulted in, where fresh pages cost their zeroing
    // and, faulted by several threads at once, stalls (2 complex channels
    // x 2*10^5 through 3 taps on the default threads: 5 to 6.5 ms on huge
    // pages, 0.3 ms so).
    constexpr std::int64_t kLinearFreshMin = std::int64_t(32) << 20;
    bool zeroed = false;
    py::array y = given ? out
                        : inOrderOfType(xs, xs, x.dtype(), x.ndim(),
                                        yBytes >= kLinearFreshMin ? &zeroed : nullptr);
    yv.add(y.shape(axis), y.strides(axis));
    for (std::int32_t k = 0; k < others; ++k) yv.add(y.shape(order[k]), y.strides(order[k]));
    const pilquayView yview = yv.view(y);
    if (withStates) {
        zf = py::array(x.dtype(), zfShape);
        const std::int32_t lead = sections ? 1 : 0;
        if (sections) zfv.add(count, zf.strides(0));
        zfv.add(n, zf.strides(axis + lead));
        for (std::int32_t k = 0; k < others; ++k)
            zfv.add(x.shape(order[k]), zf.strides(order[k] + lead));
        zfview = zfv.view(zf);
    }
    pilquayOutcome outcome{};
    {
        py::gil_scoped_release unlocked;
        pilquayLinearFilter(kind, type, b.data(), bLength, a.data(), a.size(),
                            &xview, withStates ? &ziview : nullptr, &yview,
                            withStates ? &zfview : nullptr, threads, &outcome);
    }
    if (outcome.status == PILQUAY_MISFIT) raise(PyExc_ValueError, outcome.message);
    if (outcome.status != PILQUAY_DONE) raiseOutcome(outcome);
    if (!withStates) return std::move(y);
    return py::make_tuple(std::move(y), std::move(zf));
}

// lfilter's (len(a) >= 2) and sosfilt's common call in one crossing: numpy
// arrays of one engine dtype, b and a 1-d and contiguous with a[0] finite
// and nonzero (sos: (sections >= 1, 6), contiguous, every a0 1), a
// non-empty time axis, zi of the states' extents (lfilter: others 1 or
// x's), every array aligned, out None or x itself, writable. Anything else
// returns None, and the Python call takes its own path (conversions,
// SciPy's refusals, SciPy itself).

template <class T>
bool finiteNonzero(const void* p, bool complex) {
    const T* v = static_cast<const T*>(p);
    const bool finite = std::isfinite(v[0]) && (!complex || std::isfinite(v[1]));
    return finite && (v[0] != 0 || (complex && v[1] != 0));
}

py::object tryLinear(bool sections, py::handle bObject, py::handle aObject, py::handle xObject,
                     py::handle ziObject, py::handle axisObject, std::int32_t threads,
                     py::handle outObject) {
    if (!engineArray(xObject, nullptr) || !PyLong_CheckExact(axisObject.ptr())) return py::none();
    const auto x = py::reinterpret_borrow<py::array>(xObject);
    if (!outObject.is_none() && !(outObject.is(xObject) && x.writeable())) return py::none();
    const py::dtype dtype = x.dtype();
    if (!engineArray(bObject, &dtype) || (!sections && !engineArray(aObject, &dtype)) ||
        (!ziObject.is_none() && !engineArray(ziObject, &dtype)))
        return py::none();
    const auto b = py::reinterpret_borrow<py::array>(bObject);
    const auto a = sections ? b : py::reinterpret_borrow<py::array>(aObject);
    const long axisValue = PyLong_AsLong(axisObject.ptr());
    const auto ndim = static_cast<long>(x.ndim());
    if (ndim < 1 || axisValue < -ndim || axisValue >= ndim) return py::none();
    const auto axis = static_cast<std::int32_t>(axisValue < 0 ? axisValue + ndim : axisValue);
    if (x.shape(axis) == 0 || !(b.flags() & py::array::c_style) || !(a.flags() & py::array::c_style))
        return py::none();
    const bool complex = dtype.kind() == 'c', single = dtype.itemsize() == (complex ? 8 : 4);
    if (sections) {
        if (b.ndim() != 2 || b.shape(0) < 1 || b.shape(1) != 6) return py::none();
        const auto* row = static_cast<const char*>(b.data());
        for (py::ssize_t s = 0; s < b.shape(0); ++s, row += b.strides(0)) {
            const char* a0 = row + 3 * b.itemsize();
            const double re = single ? *reinterpret_cast<const float*>(a0) : *reinterpret_cast<const double*>(a0);
            const double im = !complex ? 0.0 : single ? reinterpret_cast<const float*>(a0)[1]
                                                       : reinterpret_cast<const double*>(a0)[1];
            if (!(re == 1 && im == 0)) return py::none();
        }
        if (!ziObject.is_none()) {
            const auto zi = py::reinterpret_borrow<py::array>(ziObject);
            if (zi.ndim() != ndim + 1 || zi.shape(0) != b.shape(0)) return py::none();
            for (long d = 0; d < ndim; ++d)
                if (zi.shape(d + 1) != (d == axis ? 2 : x.shape(d))) return py::none();
        }
    } else {
        if (b.ndim() != 1 || a.ndim() != 1 || b.size() < 1 || a.size() < 2) return py::none();
        if (!(single ? finiteNonzero<float>(a.data(), complex) : finiteNonzero<double>(a.data(), complex)))
            return py::none();
        if (!ziObject.is_none()) {
            const auto zi = py::reinterpret_borrow<py::array>(ziObject);
            const py::ssize_t n = std::max(b.size(), a.size()) - 1;
            if (zi.ndim() != ndim) return py::none();
            for (long d = 0; d < ndim; ++d) {
                const py::ssize_t e = zi.shape(d);
                if (d == axis ? e != n : (e != x.shape(d) && e != 1)) return py::none();
            }
        }
    }
    return linearFilter(sections ? PILQUAY_LINEAR_SECTIONS : PILQUAY_LINEAR_DIRECT, b, a, x,
                        ziObject, axis, threads, outObject);
}

}  // namespace

PYBIND11_MODULE(_binding, m) {
    m.doc() = "pilquay's calls into the engine, one crossing each.";
    pilquayError =
        py::object(py::module_::import("pilquay._errors").attr("PilquayError")).release().ptr();
    m.def("call_environment", &callEnvironment,
          "(PILQUAY_KERNELS, PILQUAY_THREADS, OMP_NUM_THREADS) as os.environ holds them,\n"
          "None where unset, in one crossing.");
    // A small block of the binding's own that cannot be had (an argument's
    // conversion, a shape's list): a MemoryError that says whose it is.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError,
                            "pilquay: no memory for the call's own small blocks (its arguments' "
                            "conversions and shapes)");
        }
    });
    py::class_<HeldSystem>(m, "System",
                           "The host arrays of a system (A, B, C, D), copied once, for many calls.")
        .def(py::init<const py::sequence&>(), py::arg("matrices"))
        .def_property_readonly("is_complex", &HeldSystem::isComplex)
        // Host arrays belong to one process: a pickled or copied stream
        // holds its system anew.
        .def(py::pickle([](const HeldSystem& h) { return py::make_tuple(h.matrices()); },
                        [](const py::tuple& state) {
                            return HeldSystem(state[0].cast<py::sequence>());
                        }));
    m.def("filter", &filter, py::arg("module"), py::arg("system"), py::arg("x"), py::arg("zi"),
          py::arg("threads"), py::arg("group_width"),
          "(Y, ZF) of the time-first X from the states ZI (states first) through the\n"
          "module: system is (A, B, C, D) or a System; threads the most threads to use,\n"
          "0 threads for every CPU the process may run on; group_width the module's\n"
          "channels side by side (0: pilquay.so's own).\n"
          "Y has X's extents and ZF ZI's, both in X's memory order.");
    m.def("linear_filter", &linearFilter, py::arg("kind"), py::arg("b"), py::arg("a"),
          py::arg("x"), py::arg("zi"), py::arg("axis"), py::arg("threads"),
          py::arg("out") = py::none(),
          "lfilter (kind 0, or 2 for a of length 1 with b divided by a[0]) or sosfilt\n"
          "(kind 1, b the sections) along axis in SciPy's order: Y, or (Y, ZF) with zi;\n"
          "Y written into out where given (x itself for kinds 0 and 1).");
    m.def("try_lfilter",
          [](py::handle b, py::handle a, py::handle x, py::handle zi, py::handle axis,
             std::int32_t threads, py::handle out) {
              return tryLinear(false, b, a, x, zi, axis, threads, out);
          },
          py::arg("b"), py::arg("a"), py::arg("x"), py::arg("zi"), py::arg("axis"),
          py::arg("threads"), py::arg("out") = py::none(),
          "linear_filter's direct form for lfilter's common call, or None where the\n"
          "operands need the Python call's own path.");
    m.def("try_sosfilt",
          [](py::handle sos, py::handle x, py::handle zi, py::handle axis, std::int32_t threads,
             py::handle out) { return tryLinear(true, sos, sos, x, zi, axis, threads, out); },
          py::arg("sos"), py::arg("x"), py::arg("zi"), py::arg("axis"), py::arg("threads"),
          py::arg("out") = py::none(),
          "linear_filter's sections for sosfilt's common call, or None.");
    m.def("all_finite", [](py::args arrays) {
        for (py::handle a : arrays)
            if (!finite(a)) return false;
        return true;
    }, "True when every element of every float64 or complex128 array is finite.");
}
