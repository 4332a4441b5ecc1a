"""Whether a call's blocks fit in memory, checked before the call starts:
a call that cannot fit raises MemoryError at once rather than run into the
out-of-memory killer part-way.

The blocks are known from the operands alone: Y (rows x cols), ZF (states x
cols), X's host copy when X cannot be lent (anything but a real, aligned,
Fortran-ordered float64 array), and for a complex result the numpy array
that joins the host's two blocks. What is available is the least of the
address space left under RLIMIT_AS (the limit less what the process maps
now) and the memory the system can still give (MemAvailable + SwapFree)."""
import resource

import numpy as np


def call_bytes(x, rows, cols, zrows, zcols, complex_result):
    element = 16 if complex_result else 8
    y = rows * cols * element
    need = y + zrows * zcols * element
    if complex_result:
        need += y
    lent = x.dtype == np.float64 and x.flags.f_contiguous and x.flags.aligned
    if not lent:
        need += rows * cols * (16 if x.dtype.kind == "c" else 8)
    return need


def _proc_kib(path, keys):
    """The named fields (in kB) of a /proc file, or None where it is missing."""
    try:
        with open(path, encoding="ascii") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return sum(int(fields[k].split()[0]) for k in keys) * 1024
    except (OSError, KeyError, ValueError):
        return None


def available_bytes():
    """Bytes a call may still take, or None when nothing tells."""
    limits = []
    soft = resource.getrlimit(resource.RLIMIT_AS)[0]
    if soft != resource.RLIM_INFINITY:
        mapped = _proc_kib("/proc/self/status", ["VmSize"])
        limits.append(soft - (mapped or 0))
    system = _proc_kib("/proc/meminfo", ["MemAvailable", "SwapFree"])
    if system is not None:
        limits.append(system)
    return min(limits) if limits else None


def check_call_fits(x, rows, cols, zrows, zcols, complex_result):
    need = call_bytes(x, rows, cols, zrows, zcols, complex_result)
    free = available_bytes()
    if free is not None and need > free:
        raise MemoryError(f"pilquay: the call's blocks (X, Y, ZF and scratch) need {need} bytes "
                          f"and {max(free, 0)} are available")
