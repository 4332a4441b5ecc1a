"""One module call from numpy: the operands into host arrays, the call, and
its two results back as numpy arrays (a real one over the host's block)."""
import numpy as np

from . import _fast_call
from . import _host_ownership as owned
from ._host import host


def _module_call(h, module, held, inputs):
    """One module call into held's call slot; raises the module's or the
    host's error report."""
    failed = h.vhCallInto(module, 2, len(inputs), inputs, held.call_slot())
    owned.checkpoint("call")
    if failed:
        owned.raise_report(h, held.call)
    for i in range(2):
        if not h.vhCallResultArray(held.call, i):
            raise RuntimeError(f"pilquay: the module left result {i} empty")


def _result(h, held, i):
    """Result i as numpy: a view over a real block, or a complex array joined
    from the two blocks."""
    array = h.vhCallResultArray(held.call, i)
    if not h.vhArrayIsComplex(array):
        return held.view(i)
    ndim = h.vhArrayNumberOfDimensions(array)
    dims = h.vhArrayDimensions(array)
    out = np.empty(tuple(dims[k] for k in range(ndim)), dtype=np.complex128, order="F")
    h.vhArrayCopyOutInterleaved(array, out.ctypes.data, 0)
    owned.checkpoint("join")
    return out


def call(operands, module=None):
    """Calls the module once with host-ready operands (float64 or complex128
    arrays) and two results; returns (Y, ZF) with the extents the host gives
    them. Every host array is released, also on an error or an interrupt."""
    if _fast_call.available():  # the compiled binding: one crossing into C
        return _fast_call.call(operands, module)
    h = host()
    if module is None:
        module = h.module
    held = owned.Held(h, len(operands))
    y = zf = None
    try:
        owned.put_all(h, held, operands)
        _module_call(h, module, held, held.arrays)
        held.release_operands()
        owned.checkpoint("results")
        y = _result(h, held, 0)
        zf = _result(h, held, 1)
        if not held.views:
            # Both results were joined into numpy's layout; a real one keeps
            # the call result alive through its views instead.
            held.release()
        return y, zf
    except BaseException:
        y = zf = None
        owned.clear_traceback()
        held.release_unviewed()
        raise
