"""``scipy.signal``'s own call forms: ``lfilter(b, a, x, axis=-1, zi=None)``
and ``sosfilt(sos, x, axis=-1, zi=None)``, with their return values, the
shapes, dtypes and meaning of their states, and their refusals, run through
the module (a transfer function as its transposed direct form II system,
second-order sections as a cascade of such systems)."""
from __future__ import annotations

from typing import Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from ._cascade import run_cascade
from ._conventions import as_double, time_axis, time_back, time_first
from ._direct_form import transposed_direct_form
from ._systems import system_operands

Result = Union[np.ndarray, Tuple[np.ndarray, np.ndarray]]

# The dtypes lfilter and sosfilt return that the module's double arithmetic
# gives: float32 and complex64 results are the double ones rounded once.
_RESULT_TYPES = "fdFD"


def result_dtype(*operands):
    """The results' dtype, numpy's combination of all the operands (so a
    float32 x through float64 coefficients gives float64, as in scipy);
    what scipy refuses, and what it filters in a type wider than double,
    raise NotImplementedError."""
    try:
        dtype = np.result_type(*operands)
    except TypeError:
        dtype = None
    if dtype is not None and dtype.char in _RESULT_TYPES:
        return dtype
    if dtype is not None and dtype.char in "gG":
        raise NotImplementedError(
            f"pilquay: input type '{dtype}' not supported: pilquay computes in double; "
            f"convert the operands with .astype(np.{'complex128' if dtype.kind == 'c' else 'float64'}) "
            "to accept the rounding")
    if dtype is not None and dtype.char == "O":
        raise NotImplementedError(
            "pilquay: input type 'object' not supported: pilquay filters numbers in double; "
            "convert the operands with .astype(np.float64) or .astype(np.complex128)")
    types = ", ".join(str(np.asarray(a).dtype) for a in operands)
    raise NotImplementedError(
        f"pilquay: input type '{dtype}' not supported: the coefficients, x and zi ({types}) "
        "must combine into float32, float64, complex64 or complex128")


def _signal(x):
    x = np.asarray(x)
    if x.ndim == 0:
        raise ValueError("pilquay: x must be at least 1-D")
    return x


def _axis(axis, ndim):
    try:
        return time_axis(axis, ndim)
    except np.AxisError:
        raise np.AxisError(int(axis), ndim, "pilquay: x") from None


def _states_shape(x_shape, axis, n):
    return x_shape[:axis] + (n,) + x_shape[axis + 1:]


def _finish(dtype, y, zf, axis, ndim, with_states):
    y = time_back(y, axis, ndim).astype(dtype, copy=False)
    return (y, zf.astype(dtype, copy=False)) if with_states else y


def lfilter(b: ArrayLike, a: ArrayLike, x: ArrayLike, axis: int = -1,
            zi: Optional[ArrayLike] = None, *, threads: Optional[int] = None) -> Result:
    """``scipy.signal.lfilter``: filters x along ``axis`` with the transfer
    function b(z)/a(z), through the module.

    Parameters
    ----------
    b, a : array_like
        The numerator and denominator coefficients, 1-d, of any lengths;
        both are divided by a[0] (which must be nonzero). ``a = [1]`` is an
        FIR filter.
    x : array_like
        The signal, at least 1-d.
    axis : int, optional
        The time axis; the last (-1) by default.
    zi : array_like, optional
        Initial delays of the transposed direct form II, as ``lfilter`` and
        ``lfilter_zi`` lay them out: x's shape with the time axis replaced by
        N = max(len(a), len(b)) - 1; the other extents may be 1.
    threads : int, optional, keyword only
        As for ``filter``; the results are the same for every count.

    Returns
    -------
    y : ndarray
        The output, x's shape.
    zf : ndarray
        The final delays, zi's full shape; returned (as ``(y, zf)``) only
        when zi is given.

    The dtype is numpy's combination of b, a, x and zi, as in scipy:
    float64 or complex128 for integer or mixed operands, float32 or
    complex64 only when all are, and then the double results rounded once.
    A combination scipy refuses (all integers, float16) raises
    NotImplementedError, and so do longdouble and object, which scipy
    filters in their own type and pilquay does not.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> from scipy import signal
    >>> b, a = signal.butter(4, 0.2)
    >>> x = np.random.default_rng(1).standard_normal(1000)
    >>> zi = signal.lfilter_zi(b, a) * x[0]
    >>> y, zf = pilquay.lfilter(b, a, x, zi=zi)
    >>> y0, zf0 = signal.lfilter(b, a, x, zi=zi)
    >>> bool(np.abs(y - y0).max() < 1e-13 * np.abs(y0).max()), zf.shape
    (True, (4,))
    """
    b, a = np.atleast_1d(np.asarray(b)), np.atleast_1d(np.asarray(a))
    if b.ndim != 1 or a.ndim != 1:
        raise ValueError(f"pilquay: b and a must be 1-d, not of shapes {b.shape} and {a.shape}")
    if a.size == 0:
        raise ValueError("pilquay: a must hold at least a[0]")
    x = _signal(x)
    axis = _axis(axis, x.ndim)
    zi = None if zi is None else np.asarray(zi)
    dtype = result_dtype(*(v for v in (b, a, x, zi) if v is not None))
    if a[0] == 0:
        raise ValueError("pilquay: the filter coefficient a[0] must be nonzero")
    n = max(len(a), len(b)) - 1
    full = _states_shape(x.shape, axis, n)
    if zi is not None:
        if zi.ndim != x.ndim:
            raise ValueError(f"pilquay: zi has {zi.ndim} dimensions and shape {zi.shape}; "
                             f"it must have x's {x.ndim}, shape {full}")
        if any(k != e and (d == axis or k != 1) for d, (k, e) in enumerate(zip(zi.shape, full))):
            raise ValueError(f"pilquay: Unexpected shape for zi: expected {full}, found "
                             f"{zi.shape} (extents other than axis {axis} may be 1)")
        zi = np.broadcast_to(zi, full)
    system = system_operands(*transposed_direct_form(as_double(b, "b"), as_double(a, "a")))
    xt = time_first(as_double(x, "x"), axis)
    z = np.zeros((n,) + xt.shape[1:]) if zi is None else time_first(as_double(zi, "zi"), axis)
    y, (zf,) = run_cascade([system], xt, [z], threads)
    return _finish(dtype, y, time_back(zf, axis, x.ndim), axis, x.ndim, zi is not None)


def sosfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, zi: Optional[ArrayLike] = None, *,
            threads: Optional[int] = None) -> Result:
    """``scipy.signal.sosfilt``: filters x along ``axis`` with second-order
    sections, through the module, the sections one after another.

    Parameters
    ----------
    sos : array_like, shape (sections, 6)
        Row s is section s, ``[b0, b1, b2, a0, a1, a2]`` with a0 = 1, as
        ``scipy.signal`` makes them (one row may be given 1-d).
    x : array_like
        The signal, at least 1-d.
    axis : int, optional
        The time axis; the last (-1) by default.
    zi : array_like, optional
        Initial delays of every section's transposed direct form II, as
        ``sosfilt`` and ``sosfilt_zi`` lay them out: shape
        ``(sections, ..., 2, ...)``, x's shape with the time axis replaced
        by 2, after the sections' axis.
    threads : int, optional, keyword only
        As for ``lfilter``.

    Returns
    -------
    y, zf : ndarray
        As for ``lfilter``: y alone without zi, ``(y, zf)`` with it, zf of
        zi's shape.

    Each section runs as the module's two-state system (see ``lfilter``)
    over the output of the section before; the dtypes are as for
    ``lfilter``, numpy's combination of sos, x and zi.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> from scipy import signal
    >>> sos = signal.butter(6, [0.1, 0.3], btype="band", output="sos")
    >>> x = np.random.default_rng(2).standard_normal((3, 1000))
    >>> y = pilquay.sosfilt(sos, x)
    >>> y0 = signal.sosfilt(sos, x)
    >>> bool(np.abs(y - y0).max() < 1e-13 * np.abs(y0).max()), y.shape
    (True, (3, 1000))
    """
    sos = np.atleast_2d(np.asarray(sos))
    if sos.ndim != 2:
        raise ValueError(f"pilquay: sos array must be 2D, not of shape {sos.shape}")
    if sos.shape[1] != 6:
        raise ValueError(f"pilquay: sos array must be shape (n_sections, 6), not {sos.shape}")
    if sos.shape[0] == 0:
        raise ValueError("pilquay: sos holds no sections")
    x = _signal(x)
    given, axis = axis, _axis(axis, x.ndim)
    zi = None if zi is None else np.asarray(zi)
    dtype = result_dtype(*(v for v in (sos, x, zi) if v is not None))
    if not (sos[:, 3] == 1).all():
        raise ValueError("pilquay: sos[:, 3] should be all ones (each section divided by its a0)")
    sections = len(sos)
    full = (sections,) + _states_shape(x.shape, axis, 2)
    if zi is not None and zi.shape != full:
        raise ValueError(f"pilquay: Invalid zi shape. With axis={given}, an input with shape "
                         f"{x.shape}, and an sos array with {sections} sections, zi must have "
                         f"shape {full}, got {zi.shape}.")
    s = as_double(sos, "sos")
    systems = [system_operands(*transposed_direct_form(row[:3], row[3:])) for row in s]
    xt = time_first(as_double(x, "x"), axis)
    if zi is None:
        states = [np.zeros((2,) + xt.shape[1:])] * sections
    else:
        states = [time_first(z, axis) for z in as_double(zi, "zi")]
    y, finals = run_cascade(systems, xt, states, threads)
    zf = np.stack([time_back(z, axis, x.ndim) for z in finals]) if zi is not None else None
    return _finish(dtype, y, zf, axis, x.ndim, zi is not None)


__all__ = ["lfilter", "sosfilt"]
