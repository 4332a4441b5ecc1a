"""One call of the module from numpy: operands in, (Y, zf) out."""
import ctypes

import numpy as np

from ._host import _DOUBLE_CLASS, host


class PilquayError(ValueError):
    """An error report of the module: ``identifier`` and ``message`` as the
    module gave them."""

    def __init__(self, identifier, message):
        super().__init__(message)
        self.identifier = identifier
        self.message = message

    def __repr__(self):
        return f"PilquayError({self.identifier!r}, {self.message!r})"


def as_double(value, name):
    """The operand as a float64 or complex128 array: integers, booleans and
    narrower floats become float64 and narrower complex numbers complex128,
    up front, so the module sees only the class it filters."""
    a = np.asarray(value)
    if a.dtype.kind in "biuf":
        return a.astype(np.float64, copy=False)
    if a.dtype.kind == "c":
        return a.astype(np.complex128, copy=False)
    raise TypeError(f"pilquay: {name} must hold numbers, not {a.dtype}")


def system_operands(A, B, C, D):
    """A, B, C and D as host-ready arrays: a scalar is 1x1, a 1-d B a column,
    a 1-d C a row, any other 1-d operand a column."""
    out = []
    for name, value in (("A", A), ("B", B), ("C", C), ("D", D)):
        a = as_double(value, name)
        if a.ndim == 0:
            a = a.reshape(1, 1)
        elif a.ndim == 1:
            a = a.reshape(1, -1) if name == "C" else a.reshape(-1, 1)
        out.append(a)
    return tuple(out)


def channels_of(x):
    """Number of channels of a signal: every column of its samples x rest."""
    return int(np.prod(x.shape[1:], dtype=np.int64)) if x.ndim > 1 else 1


def _host_shape(a):
    """Extents the host array gets: at least two, as the host requires."""
    if a.ndim == 0:
        return (1, 1)
    if a.ndim == 1:
        return (a.shape[0], 1)
    return a.shape


def _to_host(h, a):
    if a.flags.f_contiguous:
        order = 0
    elif a.flags.c_contiguous:
        order = 1
    else:
        a, order = np.asfortranarray(a), 0
    shape = _host_shape(a)
    dims = (ctypes.c_int64 * len(shape))(*shape)
    is_complex = a.dtype == np.complex128
    array = h.vhArrayCreate(_DOUBLE_CLASS, int(is_complex), len(shape), dims)
    if not array:
        raise MemoryError("pilquay: " + h.vhLastError().decode(errors="replace"))
    if is_complex:
        h.vhArrayCopyInInterleaved(array, a.ctypes.data, order)
    else:
        h.vhArrayCopyIn(array, a.ctypes.data, None, order)
    return array


def _from_host(h, array):
    ndim = h.vhArrayNumberOfDimensions(array)
    dims = h.vhArrayDimensions(array)
    shape = tuple(dims[i] for i in range(ndim))
    if h.vhArrayIsComplex(array):
        out = np.empty(shape, dtype=np.complex128, order="F")
        h.vhArrayCopyOutInterleaved(array, out.ctypes.data, 0)
    else:
        out = np.empty(shape, dtype=np.float64, order="F")
        h.vhArrayCopyOut(array, out.ctypes.data, None, 0)
    return out


def call(operands):
    """Calls the module once with host-ready operands (float64 or complex128
    arrays) and two results; returns (Y, ZF) as the host holds them. Every
    host array and the call result are released, also on an error."""
    h = host()
    arrays = []
    result = None
    taken = []
    try:
        for a in operands:
            arrays.append(_to_host(h, a))
        inputs = (ctypes.c_void_p * len(arrays))(*arrays)
        result = h.vhCall(h.module, 2, len(arrays), inputs)
        if h.vhCallFailed(result):
            raise PilquayError(h.vhCallErrorId(result).decode(errors="replace"),
                               h.vhCallErrorMessage(result).decode(errors="replace"))
        for i in range(2):
            array = h.vhCallTakeResult(result, i)
            if not array:
                raise RuntimeError(f"pilquay: the module left result {i} empty")
            taken.append(array)
        return tuple(_from_host(h, array) for array in taken)
    finally:
        for array in taken:
            h.vhArrayDestroy(array)
        if result:
            h.vhCallRelease(result)
        for array in arrays:
            h.vhArrayDestroy(array)


def run(system, x, zi):
    """Filters prepared operands: system from system_operands, x and zi from
    as_double. Y gets x's shape; zf keeps zi's shape where the module returns
    ZI's extents (all-real data) and is (states x channels) otherwise."""
    operands = system + (x, zi)
    y, zf = call(operands)
    y = y.reshape(x.shape, order="F")
    if not any(a.dtype == np.complex128 for a in operands):
        zf = zf.reshape(zi.shape, order="F")
    return y, zf


def filter(A, B, C, D, X, zi=None):
    """Runs the state-space filter y[k] = C*z + D*x[k], z <- A*z + B*x[k]
    over every channel of X and returns (Y, zf).

    X holds samples along its first axis; every other index is a channel
    (a 1-d X is one channel). zi holds one column of initial states per
    channel, (n x channels) with n = A.shape[0]; it defaults to zeros. Y has
    X's shape. zf holds the final states: with zi's shape when every operand
    is real, and (n x channels) complex when any is complex. Integer, boolean
    and float32 operands are filtered as float64, complex64 as complex128.
    An error report of the module raises PilquayError."""
    system = system_operands(A, B, C, D)
    x = as_double(X, "X")
    if zi is None:
        z = np.zeros((system[0].shape[0], channels_of(x)))
    else:
        z = as_double(zi, "zi")
    return run(system, x, z)
