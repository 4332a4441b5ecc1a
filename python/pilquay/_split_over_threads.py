"""A large call split over threads: the columns of X and zi in blocks that
the calling thread and a pool of threads filter at the same time, each
block's results made by the host in their place in one Y and one zf, equal
bit for bit to one call.

ctypes lets go of the interpreter lock during a foreign call and the host
keeps its request state per thread; the module itself stays single-threaded.
The pool's threads are started as calls ask for them and kept for the life
of the process, shared by every call: none is ever shut down, so concurrent
calls of any sizes and thread counts never find their pool gone. The
calling thread filters blocks too and waits only for the blocks that pool
threads are filtering for its own call, so a call finishes even while every
pool thread is busy with other calls, and never waits for theirs.
"""
import ctypes
import os
import queue
import threading

import numpy as np

from . import _host_ownership as owned
from ._host import _DOUBLE_CLASS, host
from ._shapes import host_extents, host_strides, rows_cols

# Samples per block: at least enough that a block's call outweighs the
# ~10 us that its dispatch holds the interpreter lock.
_BLOCK_MIN_SAMPLES = 1 << 16
# At most this many blocks per thread, when each thread's share holds
# several groups, so that uneven progress (other work on the machine) evens
# out.
_BLOCKS_PER_THREAD = 4
# Samples per block at most where the module works in scratch blocks of its
# own and its results are joined (the complex paths): about 2 MiB of pairs,
# so that the host's blocks come from the C heap's reused memory. Larger
# ones are mapped fresh and unmapped by every block call, and the threads
# then queue on the process's page-table lock (measured here: two threads
# no faster than one on 64 channels x 10^5).
_SCRATCH_BLOCK_SAMPLES = 1 << 17
# From this many bytes on the host maps a block rather than taking it from
# the C heap (minihost/vokhost.h: Memory).
_FRESH_MIN_BYTES = 4 << 20
# Up to this many states a real channel filtered alone runs at about memory
# speed, so the channels are spread evenly over all the threads rather than
# in whole groups (more threads, more memory traffic in flight): 64 channels
# x 10^5 on 15 threads here, ns per sample, groups of 8 on 8 threads against
# 4-5 channels on each of 15: n = 1 0.59 / 0.49, n = 2 0.76 / 0.67, n = 4
# 0.68 / 0.97, n = 8 0.99 / 1.60.
_SPREAD_MAX_STATES = 2


class _Pool:
    """Threads that run submitted work in turn; their number only grows, to
    the most that any call has asked for. A call takes only threads that are
    idle, and none while the machine's cores are all filtering (split calls'
    own threads included), so concurrent calls share the cores instead of
    queueing behind each other or oversubscribing them."""

    def __init__(self):
        self._tasks = queue.SimpleQueue()
        self._lock = threading.Lock()
        self._started = 0
        self._claimed = 0   # pool threads promised to calls
        self._callers = 0   # calling threads inside a split call

    def claim(self, count, cores):
        """Up to count idle pool threads for one call (the caller counted as
        filtering from now on, until release); starts threads up to count."""
        with self._lock:
            while self._started < count:
                threading.Thread(target=self._serve, name=f"pilquay_{self._started}",
                                 daemon=True).start()
                self._started += 1
            self._callers += 1
            free = min(self._started - self._claimed,
                       cores - self._claimed - self._callers)
            taken = max(0, min(count, free))
            self._claimed += taken
            return taken

    def release(self, count):
        """Ends a call that claimed count threads."""
        with self._lock:
            self._claimed -= count
            self._callers -= 1

    def submit(self, fn, *args):
        self._tasks.put((fn, args))

    def _serve(self):
        while True:
            fn, args = self._tasks.get()
            try:
                fn(*args)
            except BaseException:
                pass  # the work records its own errors in its call
            fn = args = None


_pool = None
_pool_lock = threading.Lock()


def _forget_pool():
    global _pool, _pool_lock
    _pool, _pool_lock = None, threading.Lock()


if hasattr(os, "register_at_fork"):
    # A forked child has none of the parent's threads (and its copy of the
    # lock may have been held by one of them).
    os.register_at_fork(after_in_child=_forget_pool)


def _pool_now():
    """The process's pool."""
    global _pool
    with _pool_lock:
        if _pool is None:
            _pool = _Pool()
        return _pool


def cores():
    """The CPUs this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def plan_blocks(rows, cols, threads, strided_rows, unit, cap=None):
    """The column ranges of the blocks and the threads to filter them on.

    Blocks hold whole groups of `unit` columns (the channels the module
    filters side by side), so no vector lane idles. The threads are the
    fewest that give the shortest call: with U groups on T threads some
    thread does ceil(U / T) groups anyway, so ceil(U / ceil(U / T)) threads
    finish as soon and leave the other cores to other work (64 channels in
    groups of 8 on 15 threads: 8 threads, one group each, not 15 threads of
    which one does two). Each thread's share is cut into equal blocks, at
    most _BLOCKS_PER_THREAD, or as many as keep a block within `cap`
    samples (whole groups still), larger ones first."""
    if strided_rows:
        # The workers read across the rows of the caller's X: a block of
        # fewer than 8 columns would use a part of every cache line it loads.
        unit = -(-max(unit, 8) // unit) * unit
    units = -(-cols // unit)
    threads = max(1, min(threads, units, rows * cols // _BLOCK_MIN_SAMPLES))
    share = -(-units // threads)
    threads = -(-units // share)
    most = min(_BLOCKS_PER_THREAD, share, max(1, rows * cols // (threads * _BLOCK_MIN_SAMPLES)))
    per_thread = max(d for d in range(1, most + 1) if share % d == 0)
    if cap:
        need = -(-share * unit * rows // cap)
        if need > per_thread:
            per_thread = min((d for d in range(need, share + 1) if share % d == 0),
                             default=share)
    blocks = min(threads * per_thread, units)
    sizes = [units // blocks + (k < units % blocks) for k in range(blocks)]
    bounds, start = [], 0
    for size in sizes:
        end = min(cols, (start + size) * unit)
        bounds.append((start * unit, end))
        start += size
    return bounds, threads


def run_split(module, threads, system, x, zi, all_real):
    """Filters the columns of x and zi in blocks on up to `threads` threads
    and gathers one Y and one zf, equal bit for bit to one call."""
    h = host()
    rows, cols = rows_cols(x)
    zrows = host_extents(zi)[0]
    zi = zi.reshape((zrows, cols), order="F")  # a copy only for an unusual zi
    dtype = np.float64 if all_real else np.complex128
    # The results first, as one call creates Y and ZF before it filters:
    # large ones in fresh zero pages that the workers fault in as the module
    # writes them. Below the host's mapping threshold a block would come
    # from the C heap, zeroed here on the calling thread: the workers zero
    # their own columns instead, in cache, just before they fill them.
    y_shape = host_extents(x)
    zeroed = int(np.prod(y_shape, dtype=np.int64)) * (8 if all_real else 16) >= _FRESH_MIN_BYTES
    if zeroed:
        y = owned.fresh_zeros(h, y_shape, dtype)
        zf = owned.fresh_zeros(h, (zrows, cols), dtype)
    else:
        y = np.empty(y_shape, dtype=dtype, order="F")
        zf = np.empty((zrows, cols), dtype=dtype, order="F")
    lent = x.dtype == np.float64 and x.flags.f_contiguous and x.flags.aligned
    strided_rows = not lent and x.ndim >= 2 and x.strides[0] != x.itemsize
    unit = (1 if all_real and zrows <= _SPREAD_MAX_STATES
            else h.column_group_width(module, zrows, not all_real))
    bounds, threads = plan_blocks(rows, cols, threads, strided_rows, unit,
                                  None if all_real else _SCRATCH_BLOCK_SAMPLES)
    shared = owned.Held(h, len(system) + 3)
    try:
        owned.put_all(h, shared, system + (zi,))
        # X is lent whole; or, real and two-dimensional, read where it is by
        # the workers, each moving its own columns into Fortran order in
        # cache-sized tiles; or made here and filled column block by column
        # block by the workers (who thus fault in its pages).
        fill = tiled = None
        if lent:
            owned.put(h, shared, len(system) + 1, x)
        elif all_real and x.ndim == 2:
            if x.dtype != np.float64 or not x.flags.aligned:
                x = x.astype(np.float64)
            tiled = (x.ctypes.data, rows, x.strides[0], x.strides[1], x)
        else:
            is_complex = x.dtype.kind == "c"
            native = np.complex128 if is_complex else np.float64
            if x.dtype != native:
                x = x.astype(native)
            shape = host_extents(x)
            dims = (ctypes.c_int64 * len(shape))(*shape)
            if h.vhArrayCreateInto(_DOUBLE_CLASS, int(is_complex), len(shape), dims,
                                   shared.slot(len(system) + 1)):
                raise owned.host_memory_error(h)
            owned.checkpoint("create")
            re = x.ctypes.data
            fill = (re, re + 8 if is_complex else None,
                    (ctypes.c_int64 * len(shape))(*host_strides(x)), x)
        _probe(h, module, shared, len(system), x, y, zf, all_real)
        # The call's operand order: the system, X, ZI.
        inputs = (ctypes.c_void_p * 6)(*shared.arrays[:4], shared.arrays[5], shared.arrays[4])
        job = _Job(h, module, inputs, fill, tiled, y.ctypes.data, zf.ctypes.data,
                   int(not all_real), int(zeroed), bounds)
        pool = _pool_now()
        helpers = pool.claim(threads - 1, cores())
        try:
            for _ in range(helpers):
                pool.submit(_worker, job)
                owned.checkpoint("submit")
            _filter_on_caller(job)
            job.join()
            owned.checkpoint("wait")
        except BaseException:
            _stop_and_join(job)
            raise
        finally:
            # Its pool threads have no block of this call left to filter.
            pool.release(helpers)
        job.raise_first()
        return y, zf
    finally:
        shared.release()


def _probe(h, module, shared, first, x, y, zf, all_real):
    """A call on no samples of the first channel runs the same entry tests
    and shape checks as the whole call (they see no sample count), so it
    raises the same error; the blocks can then only succeed or run out of
    memory. Slot first + 2 of shared takes its empty X."""
    probe = shared.slot(first + 2)
    no_samples = (ctypes.c_int64 * 2)(0, 1)
    if h.vhArrayBorrowInto(_DOUBLE_CLASS, int(x.dtype.kind == "c"), 2,
                           no_samples, None, None, probe):
        raise owned.host_memory_error(h)
    owned.checkpoint("borrow")
    held = owned.Held(h, 0)
    inputs = (ctypes.c_void_p * 6)(*shared.arrays[:4], shared.arrays[first + 2],
                                   shared.arrays[first])
    code = h.pilquayCallColumnsInto(module, 6, inputs, 0, 1, y.ctypes.data, zf.ctypes.data,
                                    int(not all_real), 0, held.call_slot())
    owned.checkpoint("probe")
    try:
        if code == 1:
            owned.raise_report(h, held.call)
        if code:
            raise RuntimeError("pilquay: the module's results do not fit the call")
    finally:
        held.release()


class _Job:
    """One split call: its operands and buffers, and the blocks still to
    filter, shared by its workers."""

    def __init__(self, h, module, inputs, fill, tiled, y, zf, is_complex, zeroed, bounds):
        self.h, self.module, self.inputs, self.fill, self.tiled = h, module, inputs, fill, tiled
        self.y, self.zf, self.is_complex, self.zeroed = y, zf, is_complex, zeroed
        self.bounds = bounds
        self.next = 0
        self.lock = threading.Lock()
        self.idle = threading.Condition(self.lock)
        self.busy = 0      # blocks that pool threads are filtering right now
        self.stop = False
        self.errors = {}

    def take(self, counted=True):
        """The next block to filter, or None once all are taken or the call
        is stopped; a counted block must be handed back with done()."""
        with self.lock:
            if self.stop or self.next >= len(self.bounds):
                return None
            k = self.next
            self.next += 1
            self.busy += counted
            return k

    def done(self, k, error=None, counted=True):
        with self.lock:
            if error is not None:
                self.errors[k] = error
                self.stop = True
            self.busy -= counted
            if self.busy == 0:
                self.idle.notify_all()

    def join(self):
        """Waits until no pool thread filters a block of this call."""
        with self.lock:
            while self.busy:
                self.idle.wait()

    def raise_first(self):
        if self.errors:
            raise self.errors[min(self.errors)]


def _stop_and_join(job):
    """Stops the call and waits until no block is being filtered, whatever
    interrupts the wait. A pool thread that has not yet started on the call
    (its submission may have been interrupted, or other calls hold the pool)
    finds it stopped or done and touches nothing."""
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
    """A pool thread's share of a call: blocks until none is left."""
    held = owned.Held(job.h, 0)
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


def _filter_on_caller(job):
    """The calling thread's share. Its blocks are not counted busy: an
    interrupt reaches this thread only between its foreign calls, when none
    of its blocks is in the host, and then propagates from here."""
    held = owned.Held(job.h, 0)
    try:
        while True:
            k = job.take(counted=False)
            if k is None:
                return
            try:
                _filter_block(job, held, *job.bounds[k])
            except Exception as e:
                job.done(k, e, counted=False)
                return
    finally:
        held.release()


def _filter_block(job, held, c0, c1):
    """Fills X's columns c0..c1 when X is copied, filters them (tile by tile
    from the caller's X when it is tiled) and has their results written
    into Y and zf, all on the calling thread, which thus first touches the
    pages it fills. One foreign call each."""
    h = job.h
    if job.fill is not None:
        re, im, strides, _ = job.fill
        if h.vhArrayCopyInColumns(job.inputs[4], re, im, strides, c0, c1):
            raise RuntimeError("pilquay: " + h.vhLastError().decode(errors="replace"))
        owned.checkpoint("fill")
    if job.tiled is not None:
        x, rows, row_stride, col_stride, _ = job.tiled
        code = h.pilquayCallTiledColumnsInto(job.module, 6, job.inputs, x, rows, row_stride,
                                             col_stride, c0, c1, job.y, job.zf, job.zeroed,
                                             held.call_slot())
    else:
        code = h.pilquayCallColumnsInto(job.module, 6, job.inputs, c0, c1, job.y, job.zf,
                                        job.is_complex, job.zeroed, held.call_slot())
    owned.checkpoint("block")
    try:
        if code == 1:
            owned.raise_report(h, held.call)
        if code:
            raise RuntimeError(f"pilquay: the module's results for columns {c0}..{c1} "
                               "do not fit the call")
    finally:
        held.release()
