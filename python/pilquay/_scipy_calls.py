"""``scipy.signal``'s own call forms: ``lfilter(b, a, x, axis=-1, zi=None)``
and ``sosfilt(sos, x, axis=-1, zi=None)``, with SciPy's results to the bit:
its dtypes, shapes, return forms, states and exception classes, computed
by the engine in SciPy's own order of operations (engine/scipy_order.h), one
crossing into C a call.

What SciPy filters in a type the engine does not (longdouble, clongdouble,
object) goes to SciPy's own function. Where SciPy is unsound pilquay
refuses or answers plainly instead: a[0] = 0 is a ValueError (SciPy fills
the FIR case with inf and NaN), and an empty signal returns an empty y and
zf = zi (SciPy's FIR case raises, its direct form returns zi)."""
from __future__ import annotations

from typing import Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from ._call import _threads, binding
from ._conventions import time_axis

Result = Union[np.ndarray, Tuple[np.ndarray, np.ndarray]]

_DIRECT, _SECTIONS, _FIR = 0, 1, 2
# The dtypes the engine computes in, as SciPy does: float32 in float32.
_ENGINE_TYPES = "fdFD"
# What SciPy filters in its own loops that the engine does not.
_SCIPY_TYPES = "gGO"


def _dtype(*operands):
    """SciPy's dtype for the call (numpy's combination of the operands), or
    None where SciPy computes it itself (longdouble, clongdouble, object);
    NotImplementedError, as SciPy raises, for everything else."""
    try:
        dtype = np.result_type(*operands)
    except TypeError:
        dtype = np.dtype(object)
    if dtype.char in _ENGINE_TYPES:
        return dtype
    if dtype.char in _SCIPY_TYPES:
        return None
    raise NotImplementedError(f"pilquay: input type '{dtype}' not supported: the coefficients, x and zi "
                              "must combine into a floating or complex dtype")


def _scipy_signal():
    from scipy import signal
    return signal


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


# dtype -> whether numpy's dot sums in order here, the FIR case's premise.
_FIR_IN_ORDER = {}


def _fir_in_order(dtype):
    """Whether SciPy's FIR case (numpy's convolve, each output numpy's dot
    of a window) gives the engine's in-order sums for this dtype: found
    once a process on a probe that tells sums in other orders apart (taps
    and samples of magnitudes from 1e-8 to 1e8, windows through numpy's
    short-kernel loop and through its BLAS dot, signals longer and shorter
    than the taps)."""
    known = _FIR_IN_ORDER.get(dtype.char)
    if known is None:
        rng = np.random.default_rng(20240105)
        known = True
        for taps, samples in ((5, 40), (40, 97), (40, 9)):
            def values(*shape):
                v = rng.standard_normal(shape) * 10.0 ** rng.uniform(-8, 8, shape)
                if dtype.kind == "c":
                    v = v + 1j * rng.standard_normal(shape) * 10.0 ** rng.uniform(-8, 8, shape)
                return v.astype(dtype)
            b, x, zi = values(taps), values(2, samples), values(2, taps - 1)
            one = np.ones(1, dtype)
            expected = _scipy_signal().lfilter(b, one, x, zi=zi)
            got = binding().linear_filter(_FIR, b, b, x, zi, 1, 1)
            known = known and all(_same(p, q) for p, q in zip(got, expected))
        _FIR_IN_ORDER[dtype.char] = known
    return known


def _same(p, q):
    """Bit for bit, NaN matching NaN."""
    if p.shape != q.shape or p.dtype != q.dtype:
        return False
    p, q = np.ascontiguousarray(p), np.ascontiguousarray(q)
    p, q = p.view(p.real.dtype), q.view(q.real.dtype)
    return bool(np.all((p == q) & (np.signbit(p) == np.signbit(q)) | (np.isnan(p) & np.isnan(q))))


def _operand(v, dtype, contiguous=False):
    """v in the call's dtype, aligned (and contiguous) as the engine reads it:
    a copy only where it is not so already."""
    return np.require(v, dtype, ("C", "A") if contiguous else ("A",))


def _empty_call(x, zi, dtype):
    y = x.astype(dtype)
    return y if zi is None else (y, zi.astype(dtype))


def lfilter(b: ArrayLike, a: ArrayLike, x: ArrayLike, axis: int = -1,
            zi: Optional[ArrayLike] = None, *, threads: Optional[int] = None) -> Result:
    """``scipy.signal.lfilter``: filters x along ``axis`` with the transfer
    function b(z)/a(z), giving SciPy's result bit for bit.

    Parameters
    ----------
    b, a : array_like
        The numerator and denominator coefficients, 1-d, of any lengths;
        a[0] must be nonzero. ``len(a) == 1`` is an FIR filter.
    x : array_like
        The signal, at least 1-d.
    axis : int, optional
        The time axis; the last (-1) by default.
    zi : array_like, optional
        Initial delays of the transposed direct form II, as ``lfilter`` and
        ``lfilter_zi`` lay them out: x's shape with the time axis replaced by
        max(len(a), len(b)) - 1; the other extents may be 1.
    threads : int, optional, keyword only
        The most threads to use; the results are the same for every count.

    Returns
    -------
    y : ndarray
        The output, x's shape, in x's memory order.
    zf : ndarray
        The final delays, zi's full shape; returned (as ``(y, zf)``) only
        when zi is given.

    The dtype is SciPy's, numpy's combination of b, a, x and zi, computed
    in that type (float32 in float32). The operations are SciPy's, in its
    order: its transposed direct form II with b and a zero-padded and
    divided by a[0] (complex a[0] its own way), and for ``len(a) == 1``
    numpy's convolution of each slice with the taps plus zi. Longdouble,
    clongdouble and object operands are filtered by SciPy itself.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> from scipy import signal
    >>> b, a = signal.butter(4, 0.2)
    >>> x = np.random.default_rng(1).standard_normal(1000)
    >>> zi = signal.lfilter_zi(b, a) * x[0]
    >>> y, zf = pilquay.lfilter(b, a, x, zi=zi)
    >>> y0, zf0 = signal.lfilter(b, a, x, zi=zi)
    >>> bool(np.array_equal(y, y0) and np.array_equal(zf, zf0)), zf.shape
    (True, (4,))
    """
    done = binding().try_lfilter(b, a, x, zi, axis, _threads(threads))
    if done is not None:
        return done
    b, a = np.atleast_1d(np.asarray(b)), np.atleast_1d(np.asarray(a))
    if b.ndim != 1 or a.ndim != 1:
        raise ValueError(f"pilquay: b and a must be 1-d, not of shapes {b.shape} and {a.shape}")
    if a.size == 0 or b.size == 0:
        raise ValueError("pilquay: b and a must each hold at least one coefficient")
    x = _signal(x)
    axis = _axis(axis, x.ndim)
    if zi is not None:
        zi = np.asarray(zi)
    dtype = _dtype(b, a, x) if zi is None else _dtype(b, a, x, zi)
    if dtype is None:
        return _scipy_signal().lfilter(b, a, x, axis, zi)
    if a[0] == 0:
        raise ValueError("pilquay: the filter coefficient a[0] must be nonzero")
    fir = a.size == 1
    n = (b.size if fir else max(a.size, b.size)) - 1
    if zi is not None:
        full = x.shape[:axis] + (n,) + x.shape[axis + 1:]
        if zi.shape != full and (zi.ndim != x.ndim or any(
                k != e and (d == axis or k != 1) for d, (k, e) in enumerate(zip(zi.shape, full)))):
            raise ValueError(f"pilquay: Unexpected shape for zi: expected {full}, found "
                             f"{zi.shape} (extents other than axis {axis} may be 1)")
        zi = _operand(zi, dtype)
    if not np.isfinite(a[0]):
        # SciPy divides its coefficients by a[0] again for every slice: a
        # non-finite a[0] leaves the slices after the first all NaN.
        return _scipy_signal().lfilter(b, a, x, axis, zi)
    b = _operand(b, dtype, contiguous=True)
    a = _operand(a, dtype, contiguous=True)
    x = _operand(x, dtype)
    if x.shape[axis] == 0:
        return _empty_call(x, zi, dtype)
    if fir:
        if not _fir_in_order(dtype):
            return _scipy_signal().lfilter(b, a, x, axis, zi)
        if dtype.kind == "c" or a[0] != 1:
            b = b / a[0]
        return binding().linear_filter(_FIR, b, a, x, zi, axis, _threads(threads))
    return binding().linear_filter(_DIRECT, b, a, x, zi, axis, _threads(threads))


def sosfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, zi: Optional[ArrayLike] = None, *,
            threads: Optional[int] = None) -> Result:
    """``scipy.signal.sosfilt``: filters x along ``axis`` with second-order
    sections, giving SciPy's result bit for bit.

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

    Each sample runs through every section in turn with SciPy's
    operations in its order; the dtypes are SciPy's, numpy's combination
    of sos, x and zi, as for ``lfilter``.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> from scipy import signal
    >>> sos = signal.butter(6, [0.1, 0.3], btype="band", output="sos")
    >>> x = np.random.default_rng(2).standard_normal((3, 1000))
    >>> y = pilquay.sosfilt(sos, x)
    >>> bool(np.array_equal(y, signal.sosfilt(sos, x))), y.shape
    (True, (3, 1000))
    """
    done = binding().try_sosfilt(sos, x, zi, axis, _threads(threads))
    if done is not None:
        return done
    x = _signal(x)
    sos = np.atleast_2d(np.asarray(sos))
    if sos.ndim != 2:
        raise ValueError(f"pilquay: sos array must be 2D, not of shape {sos.shape}")
    sections, width = sos.shape
    if width != 6:
        raise ValueError(f"pilquay: sos array must be shape (n_sections, 6), not {sos.shape}")
    if sections == 0:
        raise ValueError("pilquay: sos holds no sections")
    if not (sos[:, 3] == 1).all():
        raise ValueError("pilquay: sos[:, 3] should be all ones (each section divided by its a0)")
    given, axis = axis, _axis(axis, x.ndim)
    if zi is not None:
        zi = np.asarray(zi)
    dtype = _dtype(sos, x) if zi is None else _dtype(sos, x, zi)
    if dtype is None:
        return _scipy_signal().sosfilt(sos, x, axis, zi)
    if zi is not None:
        full = (sections,) + x.shape[:axis] + (2,) + x.shape[axis + 1:]
        if zi.shape != full:
            raise ValueError(f"pilquay: Invalid zi shape. With axis={given}, an input with shape "
                             f"{x.shape}, and an sos array with {sections} sections, zi must have "
                             f"shape {full}, got {zi.shape}.")
        zi = _operand(zi, dtype)
    x = _operand(x, dtype)
    if x.shape[axis] == 0:
        return _empty_call(x, zi, dtype)
    sos = _operand(sos, dtype, contiguous=True)
    return binding().linear_filter(_SECTIONS, sos, sos, x, zi, axis, _threads(threads))


def lfilter_over(b, a, x, axis=-1, zi=None):
    """``lfilter(b, a, x, axis, zi)`` written over x itself where the engine
    takes the call as it is (a recursion, operands of one engine dtype, x
    writable): a pass needs no fresh y then, whose pages the system would
    zero first. Else lfilter's own result. For x that the caller owns and
    no longer needs."""
    done = binding().try_lfilter(b, a, x, zi, axis, _threads(None), x)
    return lfilter(b, a, x, axis, zi) if done is None else done


def sosfilt_over(sos, x, axis=-1, zi=None):
    """``sosfilt(sos, x, axis, zi)`` written over x where the engine takes
    the call as it is, as ``lfilter_over``."""
    done = binding().try_sosfilt(sos, x, zi, axis, _threads(None), x)
    return sosfilt(sos, x, axis, zi) if done is None else done


__all__ = ["lfilter", "sosfilt"]
