"""The signal conventions, as ``scipy.signal.lfilter`` has them: operands as
doubles, the time axis (the last by default), and the states' layout, X's
shape with the time axis replaced by the n states, for zi and zf alike.

Inside, the time axis goes first: X becomes (samples, *rest) and the states
(n, *rest), the layout in which the module counts channels."""
from __future__ import annotations

import functools
import math

import numpy as np

_DOUBLES = (np.dtype(np.float64), np.dtype(np.complex128))
_FLOAT64, _COMPLEX128 = _DOUBLES


def as_double(value, name):
    """The operand as a float64 or complex128 array: integers, booleans and
    narrower floats become float64 and narrower complex numbers complex128,
    up front, so the module sees only the class it filters. Wider floats
    are refused: the module computes in double, and cutting them would lose
    precision without a word."""
    if type(value) is np.ndarray:
        # numpy's own float64 and complex128 descriptors, told by identity;
        # an equal one of another identity takes the longer way to the same.
        dtype = value.dtype
        if dtype is _FLOAT64 or dtype is _COMPLEX128:
            return value
    a = np.asarray(value)
    kind = a.dtype.kind
    if kind in "fc" and a.dtype.itemsize > (8 if kind == "f" else 16):
        raise TypeError(
            f"pilquay: {name} is {a.dtype.name}, wider than the double precision the "
            f"module computes in; convert it with .astype(np.{'float64' if kind == 'f' else 'complex128'}) "
            "to accept the rounding")
    if kind in "biuf":
        return a.astype(np.float64, copy=False)
    if kind == "c":
        return a.astype(np.complex128, copy=False)
    raise TypeError(f"pilquay: {name} must hold numbers, not {a.dtype}")


def time_axis(axis, ndim):
    """The time axis as a non-negative index of an ndim-dimensional X (a
    scalar X is one sample, axis 0 or -1). Refuses what is not an integer
    with a TypeError and an axis that X lacks with numpy's AxisError."""
    dims = max(ndim, 1)
    if type(axis) is int and -dims <= axis < dims:
        return axis % dims
    if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)):
        raise TypeError(f"pilquay: axis must be an integer, not {type(axis).__name__} {axis!r}")
    if not -dims <= axis < dims:
        raise np.AxisError(int(axis), dims, "X")
    return int(axis) % dims


@functools.lru_cache(maxsize=None)
def _order(ndim, axis):
    """The axis orders that bring the time axis first and back (a transpose
    is a fraction of np.moveaxis's cost on a small call)."""
    first = (axis,) + tuple(k for k in range(ndim) if k != axis)
    return first, tuple(first.index(k) for k in range(ndim))


def time_first(x, axis):
    """x with its time axis first (a view); a scalar stays a scalar."""
    return x if x.ndim == 0 or axis == 0 else x.transpose(_order(x.ndim, axis)[0])


def time_back(y, axis, ndim):
    """The inverse of time_first, for a result with ndim dimensions."""
    return y if ndim == 0 or axis == 0 else y.transpose(_order(ndim, axis)[1])


def states_shape(x_shape, axis, n):
    """zi's and zf's shape: X's shape with the time axis replaced by n (a
    scalar X, one sample of one channel, gives (n,))."""
    if not x_shape:
        return (n,)
    return tuple(x_shape[:axis]) + (n,) + tuple(x_shape[axis + 1:])


def channels_of(x):
    """Number of channels of a time-first signal: all extents but the first."""
    return math.prod(x.shape[1:])


class StatesShapeError(ValueError):
    """A zi whose shape fits neither the states' layout nor a broadcast to it."""


def states_mismatch(zi_shape, full, n, axis):
    """The refusal of a zi of zi_shape where the states' layout is full, n
    states along axis; it names the shape that gives every channel the
    same states ((n,) when the time axis is the last)."""
    every = (n,) + (1,) * (len(full) - 1 - axis)
    return StatesShapeError(
        f"pilquay: zi has shape {tuple(zi_shape)}; it must have X's shape with the time "
        f"axis replaced by the {n} states, {tuple(full)}, or a shape that broadcasts to "
        f"it, such as {every} for every channel")


def initial_states(zi, x_shape, axis, n):
    """zi in the time-first layout (n, *rest), as a possibly read-only view.

    None gives zeros. A zi with X's shape, the time axis replaced by n,
    passes as it is; a shape that broadcasts to that by numpy's rules is
    broadcast, and no other: a 1-d zi is read along the last axis whatever
    n, so that the same spelling never means the states with one channel
    count and the channels with another. Any other zi raises
    StatesShapeError."""
    if len(x_shape) <= 1:
        full, rest = (n,), ()   # one channel
    else:
        full = states_shape(x_shape, axis, n)
        rest = full[:axis] + full[axis + 1:]
    if zi is None:
        return np.zeros((n,) + rest)
    z = as_double(zi, "zi")
    if z.shape == full:
        return time_first(z, axis)
    if z.shape == (n,) and axis == len(full) - 1:
        # The states of every channel: filled in rather than broadcast, as
        # a plain copy costs less on a small call.
        out = np.empty((n,) + rest, dtype=z.dtype)
        out[...] = z.reshape((n,) + (1,) * len(rest))
        return out
    try:
        z = np.broadcast_to(z, full)
    except ValueError:
        raise states_mismatch(z.shape, full, n, axis) from None
    return time_first(z, axis)


def final_states(zf, rest, axis, ndim):
    """The module's final states (n x channels, or already (n, *rest)) in
    zi's layout: X's shape with the time axis replaced by n."""
    shape = (zf.shape[0] if zf.ndim else 1,) + tuple(rest)
    if zf.shape != shape:
        zf = zf.reshape(shape, order="F")
    return time_back(zf, axis, ndim)
