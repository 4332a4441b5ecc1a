"""The call path's front door: a call's options, and whether it runs as one
module call on the calling thread (_one_call) or in column blocks over
several threads (_split_over_threads). The host arrays of both are owned as
_host_ownership describes."""
import os

import numpy as np

from . import _fast_call
from . import _host_ownership as owned
from ._host import MODULE_FILES, host
from ._memory_need import check_call_fits
from ._one_call import call
from ._shapes import rows_cols
from ._split_over_threads import cores, run_split

# Below this many samples in all (rows x channels) a call stays on the calling
# thread. Measured here at n = 1 with 64 channels: 2^17 samples take 0.48 ms
# on one thread and 0.55-0.70 ms split over 2-15 threads (the pool's wake-up,
# the gathered results' fresh pages); 2^18 break even (0.82 vs 0.80-0.87 ms);
# 2^19 take 1.65 ms against 1.1-1.3 ms split. Larger n only moves the break-
# even point down, so the cutoff is set where n = 1 breaks even.
_SPLIT_MIN_SAMPLES = 1 << 18


# With two or three threads a split saves at most a half or two thirds of
# the call against the same fixed cost (the pool's wake-up, the probe call):
# on two cores, n = 1, 64 channels, 2^18 and 2^19 samples break even
# (0.28 vs 0.29 ms, 0.43 vs 0.43) and 2^20 gain 1.24x. So the cutoff is
# doubled for three threads and quadrupled for two.
def _split_min_samples(threads):
    return _SPLIT_MIN_SAMPLES << max(0, 4 - threads)



def _kernels(kernels):
    if kernels is None:
        text = os.environ.get("PILQUAY_KERNELS")
        if text and text not in MODULE_FILES:
            raise ValueError(f"pilquay: the environment variable PILQUAY_KERNELS must be "
                             f"'fast' or 'reference', not {text!r}")
        kernels = text or "fast"
    if kernels not in MODULE_FILES:
        raise ValueError(f"pilquay: kernels must be 'fast' or 'reference', not {kernels!r}")
    return kernels


def _threads(threads):
    if threads is None:
        text = os.environ.get("PILQUAY_THREADS")
        if text:
            try:
                threads = int(text)
            except ValueError:
                threads = 0
            if threads < 1:
                raise ValueError(f"pilquay: the environment variable PILQUAY_THREADS must be "
                                 f"a positive whole number, not {text!r}")
        else:
            # A list such as "4,2" gives the outer level first.
            first = os.environ.get("OMP_NUM_THREADS", "").split(",")[0].strip()
            threads = int(first) if first.isdigit() and int(first) > 0 else None
        if threads is None:
            threads = cores()
    if isinstance(threads, (int, np.integer)) and threads == -1:
        threads = cores()   # every core, as -1 workers means in scipy.fft
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError(f"pilquay: threads must be a positive whole number or -1 (every "
                         f"core), not {threads!r}")
    return int(threads)


def run(system, x, zi, *, threads=None, kernels=None):
    """Filters prepared operands: system from system_operands, x and zi from
    as_double. Y gets x's shape; zf keeps zi's shape where the module returns
    ZI's extents (all-real data) and is (states x channels) otherwise.

    threads: -1 for the CPUs this process may run on, None for
    PILQUAY_THREADS, else OMP_NUM_THREADS, else those CPUs. kernels: None for PILQUAY_KERNELS, "fast"
    (the default) or "reference". Every thread count gives the same bits."""
    fast = _fast_call.run(system, x, zi, threads, kernels)
    if fast is not None:  # the compiled binding, for a call that does not split
        return fast
    module = host().module_for(_kernels(kernels))
    threads = _threads(threads)
    operands = tuple(system) + (x, zi)
    all_real = not any(a.dtype == np.complex128 for a in operands)
    rows, cols = rows_cols(x)
    zrows, zcols = rows_cols(zi)
    check_call_fits(x, rows, cols, zrows, zcols, not all_real)
    limit = 1 << 31
    split = (threads > 1 and cols > 1 and cols == zcols and cols < limit and rows < limit
             and zrows < limit and rows * cols >= _split_min_samples(min(threads, cols)))
    y = zf = None
    try:
        if split:
            y, zf = run_split(module, threads, tuple(system), x, zi, all_real)
        else:
            y, zf = call(operands, module)
        owned.checkpoint("shape")
        return shaped(y, zf, x, zi, all_real)
    except BaseException:
        # Views over host blocks die here, not with the traceback.
        y = zf = None
        owned.clear_traceback()
        raise


def shaped(y, zf, x, zi, all_real):
    """Y with x's shape; zf with zi's when every operand is real (the module
    then returns ZI's extents), else as the host gives it."""
    if y.shape != x.shape:
        y = y.reshape(x.shape, order="F")
    if all_real and zf.shape != zi.shape:
        zf = zf.reshape(zi.shape, order="F")
    return y, zf
