"""Host calls from numpy: operands into host arrays, one module call, results
back as numpy arrays."""
import ctypes

import numpy as np

from ._errors import PilquayError
from ._host import _DOUBLE_CLASS, host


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
