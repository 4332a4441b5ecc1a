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

# os.environ.get raises and catches a KeyError for every name that is not
# set, which cost a small call as much as its module call. os.environ keeps
# its values in a dict of encoded names (what os.environ.get reads, and
# what setting and deleting through os.environ change); that dict is read
# directly where it is there.
_environ = getattr(os.environ, "_data", None)
if os.name == "posix" and isinstance(_environ, dict):
    def _getenv(name, _encoded={}):
        key = _encoded.get(name)
        if key is None:
            key = _encoded[name] = os.fsencode(name)
        value = _environ.get(key)
        return None if value is None else os.fsdecode(value)
else:
    _getenv = os.environ.get


def available():
    """True when calls go through the binding: it was built and imports.
    The first answer loads the host, raising as the first call would when
    the libraries cannot be found, and then sticks."""
    global _binding, _tried
    if not _tried:
        host()
        try:
            from . import _binding as binding
            _binding = binding
        except ImportError:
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
    return _binding.call(module, operands)


def run(system, x, zi, threads=None, kernels=None, held=None):
    """_call.run for a call that stays on the calling thread, in one binding
    call; None when there is no binding or the call is large enough that
    _call.run may split it. held: the system's HeldSystem, if it has one
    (then system is its system)."""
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
    if threads is not None or _getenv("PILQUAY_THREADS") is not None:
        _call._threads(threads)
    if kernels is None:
        # Only a set variable needs _call._kernels's reading (and its refusal).
        kernels = "fast" if _getenv("PILQUAY_KERNELS") is None else None
    module = host().module_for(_call._kernels(kernels))
    # The binding gives the results _call.shaped's extents: Y x's shape, zf
    # zi's when every operand is real.
    y = zf = None
    try:
        if held is None:
            y, zf = _binding.call(module, tuple(system) + (x, zi), x.shape, zi.shape)
        else:
            y, zf = _binding.call_system(module, held.arrays, (x, zi), x.shape, zi.shape)
        return y, zf
    except BaseException:
        # An interrupt that lands here leaves no result in this frame,
        # which its traceback keeps.
        y = zf = None
        raise


class HeldSystem:
    """A system's A, B, C and D as host arrays made once (copies), for the
    calls of many blocks (a stream's)."""

    __slots__ = ("system", "arrays")

    def __init__(self, system):
        self.system = tuple(system)
        self.arrays = _binding.System(self.system)

    def __reduce__(self):
        # Host arrays belong to one process: a pickled or copied stream
        # holds its system anew.
        return (HeldSystem, (self.system,))


def hold(system):
    """The system held as host arrays; None without the binding."""
    return HeldSystem(system) if available() else None


def all_finite(*arrays):
    """True when every element of the float64 or complex128 arrays is finite."""
    if available():
        return _binding.all_finite(*arrays)
    return all(bool(np.isfinite(a).all()) for a in arrays)
