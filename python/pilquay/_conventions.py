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
    """A zi whose shape is not the states' layout for X (see initial_states)."""


def _spelled(axis):
    return "the default axis=-1" if axis is None else f"axis={axis}"


def states_mismatch(zi_shape, x_shape, full, axis, given=None, signal="X"):
    """The refusal of a zi of zi_shape where the states' layout is full
    (the shape x_shape of the signal, "X" or "block", with the n states
    along axis, the index of the time axis; given: the axis as the caller
    wrote it, None for the default). It names the shape for the states of
    every channel and the one for the same states in every channel, and
    how a 1-d zi (steady_state_zi's for one level) becomes that."""
    n = full[axis]
    every = tuple(n if k == axis else 1 for k in range(len(full)))
    shapes = f"{tuple(full)}"
    if every != full:
        shapes += (f" for the states of every channel, or {every} for the same states in "
                   f"every channel")
        if len(zi_shape) == 1 and zi_shape[0] == n:
            shapes += f" (zi.reshape{every})"
    a, the = ("", "") if signal == "X" else ("a ", "the ")
    if x_shape:
        plural = "s" if len(full) != 1 else ""
        x_text, dims = f"{a}{signal} of shape {tuple(x_shape)}", \
            f"{the}{signal}'s {len(full)} dimension{plural}"
    else:
        x_text, dims = f"a scalar {signal}", "1 dimension"
    return StatesShapeError(
        f"pilquay: zi has shape {tuple(zi_shape)}; with {x_text} and {_spelled(given)}, zi "
        f"must have {dims} with the {n} state{'s' if n != 1 else ''} along the time "
        f"axis: {shapes}")


def fits_states(zi_shape, full, axis):
    """lfilter's rule for a zi: X's number of dimensions, the n states along
    the time axis, and every other extent X's or 1 (the same states for
    every index of that axis). A zi of fewer dimensions is never
    broadcast: the same spelling would mean the states with one channel
    count and the channels with another."""
    return len(zi_shape) == len(full) and all(
        k == e or (d != axis and k == 1) for d, (k, e) in enumerate(zip(zi_shape, full)))


def initial_states(zi, x_shape, axis, n, given=None, signal="X"):
    """zi in the time-first layout (n, *rest), as a possibly read-only view.

    None gives zeros. A zi that fits_states is taken, broadcast along its
    extents of 1; any other zi raises StatesShapeError (given and signal:
    the axis as the caller wrote it and what the signal is called, for the
    message)."""
    full = states_shape(x_shape, axis, n)
    rest = full[:axis] + full[axis + 1:]
    if zi is None:
        return np.zeros((n,) + rest)
    z = as_double(zi, "zi")
    if z.shape != full:
        if not fits_states(z.shape, full, axis):
            raise states_mismatch(z.shape, x_shape, full, axis, given, signal)
        z = np.broadcast_to(z, full)
    return time_first(z, axis)


def final_states(zf, rest, axis, ndim):
    """The module's final states (n x channels, or already (n, *rest)) in
    zi's layout: X's shape with the time axis replaced by n."""
    shape = (zf.shape[0] if zf.ndim else 1,) + tuple(rest)
    if zf.shape != shape:
        zf = zf.reshape(shape, order="F")
    return time_back(zf, axis, ndim)
