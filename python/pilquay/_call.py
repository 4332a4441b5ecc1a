"""Host calls from numpy: operands into host arrays, module calls, results
back as numpy arrays.

Real Fortran-contiguous operands are lent to the host without a copy; other
layouts and complex operands (numpy interleaves the parts, the host keeps
them split) are copied once. A real result is returned as a numpy array over
the host's own block, released when the last numpy reference to it goes.

Large calls are split into blocks of columns that a pool of threads filters
at the same time (ctypes lets go of the interpreter lock during a foreign
call and the host keeps its request state per thread); the module itself
stays single-threaded.

Every host array and call result is named by a slot that this side owns
before the host call that makes it returns, so a KeyboardInterrupt landing
between any two statements releases everything.
"""
import concurrent.futures
import ctypes
import os
import sys
import threading
import traceback
import weakref

import numpy as np

from ._errors import PilquayError
from ._host import _DOUBLE_CLASS, MODULE_FILES, host
from ._memory_need import check_call_fits

_OUT_OF_MEMORY = "vokhost:outOfMemory"

# Below this many samples in all (rows x channels) a call stays on the calling
# thread. Measured here at n = 1 with 64 channels: 2^17 samples take 0.48 ms
# on one thread and 0.55-0.70 ms split over 2-15 threads (the pool's wake-up,
# the gathered results' fresh pages); 2^18 break even (0.82 vs 0.80-0.87 ms);
# 2^19 take 1.65 ms against 1.1-1.3 ms split. Larger n only moves the break-
# even point down, so the cutoff is set where n = 1 breaks even.
_SPLIT_MIN_SAMPLES = 1 << 18
# Samples per block: at least enough that a block's call outweighs the
# ~10 us that its dispatch holds the interpreter lock, at most few enough
# that the blocks in flight (one per thread, each 1 MiB of Y at most) stay
# small and come from the C heap's reused memory rather than fresh pages.
_BLOCK_MIN_SAMPLES = 1 << 16
_BLOCK_SAMPLES = 1 << 17
# More blocks than threads, so that uneven progress evens out.
_BLOCKS_PER_THREAD = 4


def _real_group_width():
    """Channels the module's real path filters side by side, one per vector
    lane of its widest tier on this processor: 8 with avx512f and avx512vl,
    4 with avx2, 2 otherwise (the same test the module makes)."""
    try:
        with open("/proc/cpuinfo") as f:
            flags = next((line.split(":", 1)[1].split() for line in f
                          if line.startswith("flags")), [])
    except OSError:
        flags = []
    if "avx512f" in flags and "avx512vl" in flags:
        return 8
    return 4 if "avx2" in flags else 2


_REAL_GROUP = _real_group_width()


def _checkpoint(step):
    """Called between the steps of a call; tests replace it to interrupt a
    call at every step."""


def _host_shape(a):
    """Extents the host array gets: at least two, as the host requires."""
    if a.ndim == 0:
        return (1, 1)
    if a.ndim == 1:
        return (a.shape[0], 1)
    return a.shape


def _host_strides(a):
    if a.ndim == 0:
        return (0, 0)
    if a.ndim == 1:
        return (a.strides[0], 0)
    return a.strides


class _Held:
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


def _clear_traceback():
    """Drops the locals of the frames that an exception left, so that views
    they held die with them."""
    tb = sys.exc_info()[2]
    if tb is not None:
        traceback.clear_frames(tb)


def _put(h, held, i, a):
    """Operand a into slot i of held: lent when it is real and Fortran-
    contiguous, else copied once into a new host array."""
    is_complex = a.dtype.kind == "c"
    if a.dtype != (np.complex128 if is_complex else np.float64):
        a = a.astype(np.complex128 if is_complex else np.float64)  # native byte order
    shape = _host_shape(a)
    dims = (ctypes.c_int64 * len(shape))(*shape)
    if not is_complex and a.flags.f_contiguous and a.flags.aligned:
        held.keep.append(a)
        failed = h.vhArrayBorrowInto(_DOUBLE_CLASS, 0, len(shape), dims, a.ctypes.data, None,
                                     held.slot(i))
        _checkpoint("borrow")
    else:
        failed = h.vhArrayCreateInto(_DOUBLE_CLASS, int(is_complex), len(shape), dims,
                                     held.slot(i))
        _checkpoint("create")
        if not failed:
            strides = (ctypes.c_int64 * len(shape))(*_host_strides(a))
            re = a.ctypes.data
            failed = h.vhArrayCopyInStrided(held.arrays[i], re, re + 8 if is_complex else None,
                                            strides)
            _checkpoint("copy in")
    if failed:
        why = h.vhLastError().decode(errors="replace")
        raise MemoryError("pilquay: " + why)


def _host_operands(h, held, operands, first=0):
    for i, a in enumerate(operands):
        _put(h, held, first + i, a)


def _module_call(h, module, held, inputs):
    """One module call into held's call slot; raises the module's or the
    host's error report."""
    failed = h.vhCallInto(module, 2, len(inputs), inputs, held.call_slot())
    _checkpoint("call")
    if failed:
        _raise_report(h, held.call)
    for i in range(2):
        if not h.vhCallResultArray(held.call, i):
            raise RuntimeError(f"pilquay: the module left result {i} empty")


def _raise_report(h, call):
    """Raises the error report of a failed call: MemoryError when the host
    ran out of memory, else PilquayError."""
    identifier = h.vhCallErrorId(call).decode(errors="replace")
    message = h.vhCallErrorMessage(call).decode(errors="replace")
    if identifier == _OUT_OF_MEMORY:
        raise MemoryError(f"pilquay: {message} ({identifier})")
    raise PilquayError(identifier, message)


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
    _checkpoint("join")
    return out


def call(operands, module=None):
    """Calls the module once with host-ready operands (float64 or complex128
    arrays) and two results; returns (Y, ZF) with the extents the host gives
    them. Every host array is released, also on an error or an interrupt."""
    h = host()
    if module is None:
        module = h.module
    held = _Held(h, len(operands))
    y = zf = None
    try:
        _host_operands(h, held, operands)
        _module_call(h, module, held, held.arrays)
        held.release_operands()
        _checkpoint("results")
        y = _result(h, held, 0)
        zf = _result(h, held, 1)
        if not held.views:
            # Both results were joined into numpy's layout; a real one keeps
            # the call result alive through its views instead.
            held.release()
        return y, zf
    except BaseException:
        y = zf = None
        _clear_traceback()
        held.release_unviewed()
        raise


def _kernels(kernels):
    if kernels is None:
        kernels = os.environ.get("PILQUAY_KERNELS") or "fast"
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
                raise ValueError(f"pilquay: PILQUAY_THREADS must be a whole number, not {text!r}") from None
        else:
            # A list such as "4,2" gives the outer level first.
            first = os.environ.get("OMP_NUM_THREADS", "").split(",")[0].strip()
            threads = int(first) if first.isdigit() and int(first) > 0 else None
        if threads is None:
            try:
                threads = len(os.sched_getaffinity(0))
            except (AttributeError, OSError):
                threads = os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError(f"pilquay: threads must be a positive whole number, not {threads!r}")
    return int(threads)


def _rows_cols(a):
    """rows and cols as the module counts them: the first extent and the
    product of the others (full 64-bit values)."""
    shape = _host_shape(a)
    cols = 1
    for extent in shape[1:]:
        cols *= extent
    return shape[0], cols


def run(system, x, zi, *, threads=None, kernels=None):
    """Filters prepared operands: system from system_operands, x and zi from
    as_double. Y gets x's shape; zf keeps zi's shape where the module returns
    ZI's extents (all-real data) and is (states x channels) otherwise.

    threads: None for PILQUAY_THREADS, else OMP_NUM_THREADS, else the CPUs
    this process may run on. kernels: None for PILQUAY_KERNELS, "fast"
    (the default) or "reference". Every thread count gives the same bits."""
    module = host().module_for(_kernels(kernels))
    threads = _threads(threads)
    operands = tuple(system) + (x, zi)
    all_real = not any(a.dtype == np.complex128 for a in operands)
    rows, cols = _rows_cols(x)
    zrows, zcols = _rows_cols(zi)
    check_call_fits(x, rows, cols, zrows, zcols, not all_real)
    limit = 1 << 31
    split = (threads > 1 and cols > 1 and cols == zcols and cols < limit and rows < limit
             and zrows < limit and rows * cols >= _SPLIT_MIN_SAMPLES)
    y = zf = None
    try:
        if split:
            y, zf = _run_split(module, threads, tuple(system), x, zi, all_real)
        else:
            y, zf = call(operands, module)
        _checkpoint("shape")
        y = y.reshape(x.shape, order="F")
        if all_real:
            zf = zf.reshape(zi.shape, order="F")
        return y, zf
    except BaseException:
        # Views over host blocks die here, not with the traceback.
        y = zf = None
        _clear_traceback()
        raise


_pool = None
_pool_size = 0
_pool_lock = threading.Lock()


def _forget_pool():
    global _pool, _pool_size
    _pool, _pool_size = None, 0


if hasattr(os, "register_at_fork"):
    # A forked child has none of the parent's threads.
    os.register_at_fork(after_in_child=_forget_pool)


def _workers(count):
    """The process's pool, with at least count threads."""
    global _pool, _pool_size
    with _pool_lock:
        if _pool_size < count:
            if _pool is not None:
                _pool.shutdown(wait=False)
            _pool = concurrent.futures.ThreadPoolExecutor(count, thread_name_prefix="pilquay")
            _pool_size = count
        return _pool


def _run_split(module, threads, system, x, zi, all_real):
    """Filters the columns of x and zi in blocks on a pool of threads and
    gathers one Y and one zf, equal bit for bit to one call."""
    h = host()
    rows, cols = _rows_cols(x)
    zrows = _host_shape(zi)[0]
    zi = zi.reshape((zrows, cols), order="F")  # a copy only for an unusual zi
    dtype = np.float64 if all_real else np.complex128
    # The results first, as one call creates Y and ZF before it filters.
    y = np.empty(_host_shape(x), dtype=dtype, order="F")
    zf = np.empty((zrows, cols), dtype=dtype, order="F")
    blocks = min(cols, rows * cols // _BLOCK_MIN_SAMPLES,
                 max(_BLOCKS_PER_THREAD * threads, -(-rows * cols // _BLOCK_SAMPLES)))
    lent = x.dtype == np.float64 and x.flags.f_contiguous and x.flags.aligned
    if not lent and x.ndim >= 2 and x.strides[0] != x.itemsize:
        # The workers read across the rows of the caller's X: a block of
        # fewer than 8 columns would use a part of every cache line it loads.
        blocks = min(blocks, cols // 8)
    # The real path filters channels side by side, one per vector lane:
    # blocks hold whole groups, so that splitting leaves no lane idle.
    unit = _REAL_GROUP if all_real else 1
    units = -(-cols // unit)
    blocks = max(min(blocks, units), 1)
    bounds = [(min(cols, k * units // blocks * unit), min(cols, (k + 1) * units // blocks * unit))
              for k in range(blocks)]
    threads = min(threads, blocks)
    shared = _Held(h, len(system) + 3)
    try:
        _host_operands(h, shared, system + (zi,))
        # X is lent whole, or made here and filled column block by column
        # block by the workers (who thus fault in its pages).
        fill = None
        if lent:
            _put(h, shared, len(system) + 1, x)
        else:
            is_complex = x.dtype.kind == "c"
            native = np.complex128 if is_complex else np.float64
            if x.dtype != native:
                x = x.astype(native)
            shape = _host_shape(x)
            dims = (ctypes.c_int64 * len(shape))(*shape)
            if h.vhArrayCreateInto(_DOUBLE_CLASS, int(is_complex), len(shape), dims,
                                   shared.slot(len(system) + 1)):
                raise MemoryError("pilquay: " + h.vhLastError().decode(errors="replace"))
            _checkpoint("create")
            re = x.ctypes.data
            fill = (re, re + 8 if is_complex else None,
                    (ctypes.c_int64 * len(shape))(*_host_strides(x)), x)
        # A call on no samples of the first channel runs the same entry tests
        # and shape checks as the whole call (they see no sample count), so
        # it reports the same error; the blocks can then only succeed or run
        # out of memory.
        probe = shared.slot(len(system) + 2)
        no_samples = (ctypes.c_int64 * 2)(0, 1)
        if h.vhArrayBorrowInto(_DOUBLE_CLASS, int(x.dtype.kind == "c"), 2,
                               no_samples, None, None, probe):
            raise MemoryError("pilquay: " + h.vhLastError().decode(errors="replace"))
        _checkpoint("borrow")
        held = _Held(h, 0)
        inputs = (ctypes.c_void_p * 6)(*shared.arrays[:4], shared.arrays[6], shared.arrays[4])
        code = h.vhCallColumnsInto(module, 6, inputs, 0, 1, y.ctypes.data, zf.ctypes.data,
                                   int(not all_real), held.call_slot())
        _checkpoint("probe")
        try:
            if code == 1:
                _raise_report(h, held.call)
            if code:
                raise RuntimeError("pilquay: the module's results do not fit the call")
        finally:
            held.release()
        # The call's operand order: the system, X, ZI.
        inputs = (ctypes.c_void_p * 6)(*shared.arrays[:4], shared.arrays[5], shared.arrays[4])
        job = _Job(h, module, inputs, fill, y.ctypes.data, zf.ctypes.data, int(not all_real),
                   bounds)
        pool = _workers(threads)
        futures = []
        try:
            for _ in range(threads):
                futures.append(pool.submit(_worker, job))
                _checkpoint("submit")
            for future in futures:
                future.result()
                _checkpoint("wait")
        except BaseException:
            _stop_and_join(job)
            raise
        job.raise_first()
        return y, zf
    finally:
        shared.release()


class _Job:
    """One split call: its operands and buffers, and the blocks still to
    filter, shared by its workers."""

    def __init__(self, h, module, inputs, fill, y, zf, is_complex, bounds):
        self.h, self.module, self.inputs, self.fill = h, module, inputs, fill
        self.y, self.zf, self.is_complex = y, zf, is_complex
        self.bounds = bounds
        self.next = 0
        self.lock = threading.Lock()
        self.idle = threading.Condition(self.lock)
        self.busy = 0      # blocks being filtered right now
        self.stop = False
        self.errors = {}

    def take(self):
        """The next block to filter, or None once all are taken or the call
        is stopped; a block taken must be handed back with done()."""
        with self.lock:
            if self.stop or self.next >= len(self.bounds):
                return None
            k = self.next
            self.next += 1
            self.busy += 1
            return k

    def done(self, k, error=None):
        with self.lock:
            if error is not None:
                self.errors[k] = error
                self.stop = True
            self.busy -= 1
            if self.busy == 0:
                self.idle.notify_all()

    def raise_first(self):
        if self.errors:
            raise self.errors[min(self.errors)]


def _stop_and_join(job):
    """Stops the call and waits until no block is being filtered, whatever
    interrupts the wait. A worker not yet started (its submission may have
    been interrupted) finds the call stopped and touches nothing."""
    while True:
        try:
            with job.lock:
                job.stop = True
                while job.busy:
                    job.idle.wait()
            return
        except BaseException:
            continue


def _worker(job):
    held = _Held(job.h, 0)
    try:
        while True:
            k = job.take()
            if k is None:
                return
            error = None
            try:
                _filter_block(job, held, *job.bounds[k])
            except BaseException as e:
                error = e
            finally:
                job.done(k, error)
            if error is not None:
                return
    finally:
        held.release()


def _filter_block(job, held, c0, c1):
    """Fills X's columns c0..c1 when X is copied, filters them and copies
    their results into Y and zf, all on the worker's thread, which thus
    first touches the pages it fills. One foreign call each."""
    h = job.h
    if job.fill is not None:
        re, im, strides, _ = job.fill
        if h.vhArrayCopyInColumns(job.inputs[4], re, im, strides, c0, c1):
            raise RuntimeError("pilquay: " + h.vhLastError().decode(errors="replace"))
        _checkpoint("fill")
    code = h.vhCallColumnsInto(job.module, 6, job.inputs, c0, c1, job.y, job.zf, job.is_complex,
                               held.call_slot())
    _checkpoint("block")
    try:
        if code == 1:
            _raise_report(h, held.call)
        if code:
            raise RuntimeError(f"pilquay: the module's results for columns {c0}..{c1} "
                               "do not fit the call")
    finally:
        held.release()
