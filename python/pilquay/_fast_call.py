"""Module calls through the compiled binding (pilquay._binding), when it was
built: the operands go into host arrays, through the module and back as numpy
arrays in one crossing into C, with the interpreter lock let go.

The binding is imported after the ctypes side has loaded libka and libvok,
so that it binds to the same host libraries (one set of arrays and
requests) and calls the module handles that side loaded.
"""
import os

import numpy as np

from . import _call
from ._host import host

_binding = None
_tried = False


def available():
    """True when calls go through the binding: it was built and imports.
    The first answer loads the host (as the first call would) and sticks."""
    global _binding, _tried
    if not _tried:
        try:
            host()
            from . import _binding as binding
            _binding = binding
        except (ImportError, OSError):
            _binding = None
        _tried = True
    return _binding is not None


def call(operands, module=None):
    """As _call.call: calls the module once with host-ready operands (float64
    or complex128 arrays) and two results; returns (Y, ZF) with the extents
    the host gives them. A real result is a numpy array over the host's block,
    a complex one complex128 joined from the host's two blocks. Raises the
    module's error report as PilquayError, MemoryError when the host runs
    out of memory; no host array outlives an error."""
    if module is None:
        module = host().module
    return _binding.call(module, operands)[:2]


def run(system, x, zi, threads=None, kernels=None, held=None):
    """_call.run for a call that stays on the calling thread, in one binding
    call; None when there is no binding or the call is large enough that
    _call.run may split it. held: the system's HeldSystem, if it has one."""
    if not available():
        return None
    shape = x.shape
    samples = 1
    for extent in shape:
        samples *= extent
    if samples >= _call._SPLIT_MIN_SAMPLES:
        return None
    # Only the choices that can be wrong are checked: the count of threads
    # is not needed for a call that does not split.
    if threads is not None or "PILQUAY_THREADS" in os.environ:
        _call._threads(threads)
    module = host().module_for(_call._kernels(kernels))
    y = zf = None
    try:
        if held is None:
            y, zf, any_complex = _binding.call(module, tuple(system) + (x, zi))
        else:
            y, zf, any_complex = _binding.call_system(module, held, (x, zi))
        return _call.shaped(y, zf, x, zi, not any_complex)
    except BaseException:
        # An interrupt that lands here leaves no result in this frame,
        # which its traceback keeps.
        y = zf = None
        raise


def hold(system):
    """The system's A, B, C and D as host arrays made once, for the calls of
    many blocks (a stream's); None without the binding."""
    return _binding.System(tuple(system)) if available() else None


def all_finite(*arrays):
    """True when every element of the float64 or complex128 arrays is finite."""
    if available():
        return _binding.all_finite(*arrays)
    return all(bool(np.isfinite(a).all()) for a in arrays)
