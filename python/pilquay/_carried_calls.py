"""``lfilter``'s and ``sosfilt``'s calls over a signal that comes in blocks
(a stream, a Dask array's chunks): each block runs from what the block
before it left, so the blocks give the bits of one call over the whole
signal.

A recursion (a of length 2 or more, and every cascade of sections) carries
its states: lfilter's and sosfilt's zf are the states after the last
sample, and a call from them continues the same recursion.

An FIR filter (a of length 1) is no recursion in SciPy: each channel is
numpy's convolution of b / a[0] with the whole signal, and zi is added to
its first len(b) - 1 outputs afterwards, so a zf fed back as the next zi
gives other bits than one call. Each output of the convolution is a sum,
from +0, of the products of its window, oldest sample first (numpy's
in-order dot). The stream carries the last len(b) - 1 samples instead:
each block is convolved behind them, and the outputs whose windows lie in
those samples and the block are exactly one call's. Before the signal, the
carried samples are zeros, whose products (±0 for finite b) leave a sum
from +0 as it is; a zero after the block keeps numpy's convolution in the
order it takes for a signal longer than b (for one no longer than b it
sums newest sample first). zi is added to the first len(b) - 1 outputs, as
SciPy adds it, and zf is the convolution's tail over the carried samples.
This holds for signals longer than b, finite coefficients, and a numpy
whose dot sums in order (numpy's own loop or the reference BLAS)."""
from __future__ import annotations

import numpy as np

from ._scipy_calls import lfilter, sosfilt
from ._systems import Matrices


def is_transfer_function(system):
    """lfilter's (b, a): a tuple or list of two."""
    return isinstance(system, (tuple, list)) and len(system) == 2 and \
        not isinstance(system, Matrices)


def is_sections(system):
    """sosfilt's sections: an ndarray of shape (sections, 6)."""
    return isinstance(system, np.ndarray) and system.ndim == 2 and system.shape[1] == 6


def is_carried(system):
    return is_transfer_function(system) or is_sections(system)


def carried_kind(system):
    """The carried call for (b, a) or sections."""
    return TransferFunction(*system) if is_transfer_function(system) else Sections(system)


def _part(x, axis, start=None, stop=None):
    where = [slice(None)] * x.ndim
    where[axis] = slice(start, stop)
    return x[tuple(where)]


def _with_extent(shape, axis, n):
    return tuple(shape[:axis]) + (n,) + tuple(shape[axis + 1:])


class _Window:
    """An FIR filter's carry: the last n samples, the samples so far, zi
    (a plain object, not a tuple, which a task graph would read as a task)."""
    __slots__ = ("history", "rows", "zi")

    def __init__(self, history, rows, zi):
        self.history, self.rows, self.zi = history, rows, zi


class TransferFunction:
    """lfilter(b, a, ...) carried from block to block; the carry is the
    states for a recursion, a _Window for FIR."""

    def __init__(self, b, a):
        self.b, self.a = np.atleast_1d(np.array(b)), np.atleast_1d(np.array(a))
        lfilter(self.b, self.a, np.zeros(2))   # lfilter's own refusals, now
        self.states = max(len(self.a), len(self.b)) - 1
        self.fir = self.a.size == 1

    def __repr__(self):
        if self.fir:
            return f"lfilter's FIR filter of {len(self.b)} tap{'' if len(self.b) == 1 else 's'}"
        return f"lfilter's (b, a) of {self.states} state{'' if self.states == 1 else 's'}"

    def dtype(self, x, zi):
        return np.result_type(self.b, self.a, x, *(() if zi is None else (zi,)))

    def zf_shape(self, shape, axis):
        return _with_extent(shape, axis, self.states)

    def start(self, zi, shape, axis, dtype):
        """The carry before the first sample, for blocks of this shape."""
        full = self.zf_shape(shape, axis)
        if zi is not None:
            zi = np.asarray(zi)
            if zi.ndim != len(shape) or any(
                    k != e and (d == axis or k != 1) for d, (k, e) in enumerate(zip(zi.shape, full))):
                raise ValueError(f"pilquay: Unexpected shape for zi: expected {full}, found "
                                 f"{zi.shape} (extents other than axis {axis} may be 1)")
            zi = np.broadcast_to(zi, full).astype(dtype)
        if not self.fir:
            return np.zeros(full, dtype) if zi is None else zi
        return _Window(np.zeros(full, dtype), 0, zi)

    def part(self, carry, where):
        """The carry of some channels: where slices X's other axes."""
        if not self.fir:
            return carry[where]
        return _Window(carry.history[where], carry.rows,
                       None if carry.zi is None else carry.zi[where])

    def step(self, carry, x, axis):
        """The block's output and the carry after it."""
        if not self.fir:
            return lfilter(self.b, self.a, x, axis=axis, zi=carry)
        history, rows, zi = carry.history, carry.rows, carry.zi
        n, count = self.states, x.shape[axis]
        after = np.zeros(_with_extent(x.shape, axis, 1), history.dtype)
        ext = np.concatenate((history, x, after), axis=axis)
        y = _part(lfilter(self.b, self.a, ext, axis=axis), axis, n, n + count)
        if zi is not None and rows < n:
            k = min(n - rows, count)
            _part(y, axis, 0, k)[...] += _part(zi, axis, rows, rows + k)
        return y, _Window(_part(ext, axis, count, count + n).copy(), rows + count, zi)

    def final(self, carry, axis):
        """lfilter's zf after the blocks so far."""
        if not self.fir:
            return carry
        history, rows, zi = carry.history, carry.rows, carry.zi
        n = self.states
        tail = np.zeros(_with_extent(history.shape, axis, n + 1), history.dtype)
        ext = np.concatenate((history, tail), axis=axis)
        zf = _part(lfilter(self.b, self.a, ext, axis=axis), axis, n, 2 * n)
        if zi is not None and rows < n:
            _part(zf, axis, 0, n - rows)[...] += _part(zi, axis, rows, n)
        return zf


class Sections:
    """sosfilt(sos, ...) carried from block to block by its states."""

    def __init__(self, sos):
        self.sos = np.array(sos)
        sosfilt(self.sos, np.zeros(2))   # sosfilt's own refusals, now
        self.sections = len(self.sos)
        self.states = 2 * self.sections

    def __repr__(self):
        return f"sosfilt's {self.sections} section{'' if self.sections == 1 else 's'}"

    def dtype(self, x, zi):
        return np.result_type(self.sos, x, *(() if zi is None else (zi,)))

    def zf_shape(self, shape, axis):
        return (self.sections,) + _with_extent(shape, axis, 2)

    def start(self, zi, shape, axis, dtype):
        full = self.zf_shape(shape, axis)
        if zi is None:
            return np.zeros(full, dtype)
        zi = np.asarray(zi)
        if zi.shape != full:
            raise ValueError(f"pilquay: Invalid zi shape. With axis={axis}, an input with shape "
                             f"{tuple(shape)}, and an sos array with {self.sections} sections, "
                             f"zi must have shape {full}, got {zi.shape}.")
        return zi.astype(dtype)

    def part(self, carry, where):
        return carry[(slice(None),) + where]

    def step(self, carry, x, axis):
        return sosfilt(self.sos, x, axis=axis, zi=carry)

    def final(self, carry, axis):
        return carry
