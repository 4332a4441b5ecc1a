"""One module call through the compiled binding (pilquay._binding), when it
was built: the operands go into host arrays, through the module and back as
numpy arrays in one crossing into C, with the interpreter lock let go.

The binding is imported after the ctypes side has loaded libka and libvok,
so that it binds to the same host libraries (one set of arrays and
requests) and calls the module handles that side loaded.
"""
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
    return _binding.call(module, operands)


class HeldSystem:
    """A system's A, B, C and D as host arrays made once, for the calls of
    many blocks (a stream's)."""

    def __init__(self, system):
        self._held = _binding.System(tuple(system))

    def call(self, x, zi, module=None):
        """call((A, B, C, D, x, zi), module) with the held matrices."""
        if module is None:
            module = host().module
        return _binding.call_system(module, self._held, (x, zi))


def all_finite(*arrays):
    """True when every element of the float64 or complex128 arrays is finite."""
    return _binding.all_finite(*arrays)
