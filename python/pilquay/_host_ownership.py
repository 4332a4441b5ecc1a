"""Host arrays and call results owned from numpy: every one is named by a
slot that this side owns before the host call that makes it returns, so a
KeyboardInterrupt landing between any two statements releases everything.

Real Fortran-contiguous operands are lent to the host without a copy; other
layouts and complex operands (numpy interleaves the parts, the host keeps
them split) are copied once. A real result is lent to numpy as an array over
the host's own block, released when the last numpy reference to it goes.
"""
import ctypes
import sys
import traceback
import weakref

import numpy as np

from ._errors import PilquayError
from ._host import _DOUBLE_CLASS
from ._shapes import host_extents, host_strides

# The host's out-of-memory identifier (VH_OUT_OF_MEMORY in minihost/vokhost.h).
OUT_OF_MEMORY = "vokhost:outOfMemory"


def checkpoint(step):
    """Called between the steps of a call; tests replace it to interrupt a
    call at every step."""


class Held:
    """Host arrays (operands) and one call result, each named by a slot of
    this object from the moment the host makes it. Releasing is idempotent;
    the call result is kept while a result view over its blocks lives."""

    def __init__(self, h, capacity):
        self.h = h
        self.capacity = capacity
        self.arrays = (ctypes.c_void_p * capacity)()
        self.call = ctypes.c_void_p()
        self.keep = []     # numpy buffers that borrowed arrays read
        self.views = []    # weak references to the views over result blocks

    def slot(self, i):
        return ctypes.addressof(self.arrays) + i * ctypes.sizeof(ctypes.c_void_p)

    def call_slot(self):
        return ctypes.addressof(self.call)

    def release_operands(self):
        self.h.vhArrayDestroyAll(self.arrays, self.capacity)
        self.keep.clear()

    def release(self):
        self.release_operands()
        if self.call.value:
            self.h.vhCallReleaseAt(self.call_slot())

    def release_unviewed(self):
        """Releases all but a call result that a live view still reads."""
        self.release_operands()
        if not any(ref() is not None for ref in self.views):
            self.release()

    def __del__(self):
        if hasattr(self, "views"):
            self.release()

    def view(self, i):
        """A float64 numpy array over the real block of result i."""
        h = self.h
        array = h.vhCallResultArray(self.call, i)
        ndim = h.vhArrayNumberOfDimensions(array)
        dims = h.vhArrayDimensions(array)
        shape = tuple(dims[k] for k in range(ndim))
        owner = _BlockView(self, h.vhArrayRealData(array), shape)
        self.views.append(weakref.ref(owner))
        return np.asarray(owner)


class _BlockView:
    """Lends a host block to numpy; the numpy arrays over it keep it, and so
    the call result that owns the block, alive."""

    def __init__(self, held, address, shape):
        self.held = held
        strides, step = [], 8
        for extent in shape:
            strides.append(step)
            step *= extent
        self.__array_interface__ = {
            "version": 3, "shape": shape, "typestr": "<f8",
            "data": (address or 0, False), "strides": tuple(strides)}


class _FreshBlock:
    """A new host array of `count` doubles lent to numpy as a writable
    buffer, destroyed with the last numpy array over it. The host maps large
    blocks untouched and advised for huge pages, so each page is faulted in
    by the thread that first writes it, already zero."""

    def __init__(self, h, count):
        self.h = h
        self.slot = (ctypes.c_void_p * 1)()
        dims = (ctypes.c_int64 * 2)(count, 1)
        if h.vhArrayCreateInto(_DOUBLE_CLASS, 0, 2, dims, ctypes.addressof(self.slot)):
            raise host_memory_error(h)
        self.__array_interface__ = {
            "version": 3, "shape": (count,), "typestr": "<f8",
            "data": (h.vhArrayRealData(self.slot[0]) or 0, False)}

    def __del__(self):
        if hasattr(self, "slot"):
            self.h.vhArrayDestroyAll(self.slot, 1)


def fresh_zeros(h, shape, dtype):
    """A zero-filled Fortran-ordered float64 or complex128 array over a
    fresh host block (see _FreshBlock)."""
    count = int(np.prod(shape, dtype=np.int64)) * (2 if dtype == np.complex128 else 1)
    flat = np.asarray(_FreshBlock(h, count))
    return flat.view(dtype).reshape(shape, order="F")


def clear_traceback():
    """Drops the locals of the frames that an exception left, so that views
    they held die with them."""
    tb = sys.exc_info()[2]
    if tb is not None:
        traceback.clear_frames(tb)


def host_memory_error(h):
    """The MemoryError for a host array that could not be had."""
    return MemoryError("pilquay: " + h.vhLastError().decode(errors="replace"))


def put(h, held, i, a):
    """Operand a into slot i of held: lent when it is real and Fortran-
    contiguous, else copied once into a new host array."""
    is_complex = a.dtype.kind == "c"
    if a.dtype != (np.complex128 if is_complex else np.float64):
        a = a.astype(np.complex128 if is_complex else np.float64)  # native byte order
    shape = host_extents(a)
    dims = (ctypes.c_int64 * len(shape))(*shape)
    if not is_complex and a.flags.f_contiguous and a.flags.aligned:
        held.keep.append(a)
        failed = h.vhArrayBorrowInto(_DOUBLE_CLASS, 0, len(shape), dims, a.ctypes.data, None,
                                     held.slot(i))
        checkpoint("borrow")
    else:
        failed = h.vhArrayCreateInto(_DOUBLE_CLASS, int(is_complex), len(shape), dims,
                                     held.slot(i))
        checkpoint("create")
        if not failed:
            strides = (ctypes.c_int64 * len(shape))(*host_strides(a))
            re = a.ctypes.data
            failed = h.vhArrayCopyInStrided(held.arrays[i], re, re + 8 if is_complex else None,
                                            strides)
            checkpoint("copy in")
    if failed:
        raise host_memory_error(h)


def put_all(h, held, operands, first=0):
    """The operands into held's slots first, first + 1, ..."""
    for i, a in enumerate(operands):
        put(h, held, first + i, a)


def raise_report(h, call):
    """Raises the error report of a failed call: MemoryError when the host
    ran out of memory, else PilquayError."""
    identifier = h.vhCallErrorId(call).decode(errors="replace")
    message = h.vhCallErrorMessage(call).decode(errors="replace")
    if identifier == OUT_OF_MEMORY:
        raise MemoryError(f"pilquay: {message} ({identifier})")
    raise PilquayError(identifier, message)
