"""``scipy.signal``'s forward-backward calls, ``filtfilt(b, a, x, ...)`` and
``sosfiltfilt(sos, x, ...)``: SciPy's results to the bit, both passes run by
``lfilter`` and ``sosfilt``, the backward one over a reversed view.

SciPy extends x at both ends (odd, even or constant), filters the whole
extension forward from the step-response states times its first sample,
filters the result's reversal from the same states times its last sample,
and cuts the extension off. A recursion carries nothing from sample to
sample but its states, so the extension's three parts (left edge, x, right
edge) filtered one after another with the states carried give the bits of
one call over their concatenation: x is filtered where it lies, never
copied. Backward, the right edge's output runs first and x's after it; the
left edge's backward output is cut off, so it is not computed. An FIR
filter (a of length 1) is a convolution per channel, whose sums do not
split at the parts' borders; it runs over the concatenation, as SciPy does.
Every arithmetic step (the extension's ``2 * end - mirror``, the states
``zi * x0``, the extension lengths) is SciPy's, in its types."""
from __future__ import annotations

import numpy as np
from numpy.typing import ArrayLike

from ._scipy_calls import lfilter, lfilter_over, sosfilt, sosfilt_over
from ._scipy_states import lfilter_zi, sosfilt_zi

_PAD_TYPES = ("even", "odd", "constant", None)


def _filtered_by_scipy(*operands):
    """Whether the call goes to SciPy's own function: a dtype wider than
    double (longdouble, clongdouble), object, or operands numpy cannot
    combine, which SciPy filters or refuses in its own way."""
    try:
        dtype = np.result_type(*operands)
    except TypeError:
        return True
    return dtype.char in "gGO" or dtype.kind not in "biufc"


def _part(x, axis, start=None, stop=None, step=None):
    """x[start:stop:step] along axis, a view."""
    where = [slice(None)] * x.ndim
    where[axis] = slice(start, stop, step)
    return x[tuple(where)]


def _edges(padtype, x, edge, axis):
    """The extension's left and right parts, each ``edge`` samples long, by
    SciPy's arithmetic: odd is ``2 * end - mirror`` (the Python int 2 times
    the end sample in x's type, then the subtraction), even the mirror
    itself (without the end sample), constant the end sample times ones of
    x's type."""
    first, last = _part(x, axis, stop=1), _part(x, axis, start=-1)
    if padtype == "constant":
        shape = [1] * x.ndim
        shape[axis] = edge
        ones = np.ones(shape, dtype=x.dtype)
        return ones * first, ones * last
    left = _part(x, axis, edge, 0, -1)
    right = _part(x, axis, -2, -(edge + 2), -1)
    if padtype == "odd":
        return 2 * first - left, 2 * last - right
    return left, right


def _extension_length(padtype, padlen, x, axis, ntaps):
    """SciPy's checks and its edge: 3 * ntaps by default, padlen when given,
    none for padtype None; x must be longer than the edge."""
    if padtype not in _PAD_TYPES:
        raise ValueError(f"pilquay: Unknown value '{padtype}' given to padtype.  padtype "
                         "must be 'even', 'odd', 'constant', or None.")
    if padtype is None:
        padlen = 0
    edge = ntaps * 3 if padlen is None else padlen
    if x.shape[axis] <= edge:
        raise ValueError("pilquay: The length of the input vector x must be greater than "
                         f"padlen, which is {edge}.")
    return edge


def _states_layout(zi, x, axis, lead=()):
    """The step-response states shaped to broadcast against one sample of
    every channel: ``lead`` (the sections) then ones, n along axis."""
    shape = [1] * x.ndim
    shape[axis] = zi.shape[-1]
    return np.reshape(zi, tuple(lead) + tuple(shape))


def _forward_backward(run, over, x, edges, zi, axis):
    """Both passes of a recursion (run(x, zi) -> (y, zf)) over the extension
    left + x + right, parts filtered in turn from the carried states; the
    backward pass over reversed views of the forward outputs, its output
    over x written over the forward one (over(x, zi), which may write y
    over x). Returns the output over x."""
    if edges is None:
        y, _ = run(x, zi * _part(x, axis, stop=1))
        y, _ = over(_part(y, axis, step=-1), zi * _part(y, axis, start=-1))
        return _part(y, axis, step=-1)
    left, right = edges
    _, z = run(left, zi * _part(left, axis, stop=1))
    middle, z = run(x, z)
    end, _ = run(right, z)
    _, z = run(_part(end, axis, step=-1), zi * _part(end, axis, start=-1))
    y, _ = over(_part(middle, axis, step=-1), z)
    return _part(y, axis, step=-1)


def filtfilt(b: ArrayLike, a: ArrayLike, x: ArrayLike, axis: int = -1, padtype="odd",
             padlen=None, method: str = "pad", irlen=None) -> np.ndarray:
    """``scipy.signal.filtfilt``: x filtered forward and backward with the
    transfer function b(z)/a(z), for zero phase, SciPy's result to the bit.

    Parameters
    ----------
    b, a : array_like
        The numerator and denominator coefficients, 1-d, as for ``lfilter``.
    x : array_like
        The signal.
    axis : int, optional
        The time axis; the last (-1) by default.
    padtype : {'odd', 'even', 'constant', None}, optional
        The extension at both ends before filtering: odd (``2 * end -
        mirror``, the default), even (the mirror), constant (the end
        sample), or none.
    padlen : int, optional
        Samples of extension at each end; ``3 * max(len(a), len(b))`` by
        default. x must be longer along ``axis``.
    method : {'pad', 'gust'}, optional
        'pad' extends the signal; 'gust' runs Gustafsson's method, whose
        initial states of both passes make the forward-backward result
        equal the backward-forward one.
    irlen : int, optional
        With 'gust': the impulse response's length, past which it is taken
        as zero (None: the whole signal).

    Returns
    -------
    y : ndarray
        The zero-phase output, x's shape, the dtype of ``lfilter`` on the
        same operands: the backward pass's output, written over the
        forward one where the engine filters in place (so in the forward
        output's order, where SciPy returns a reversed view).

    Raises
    ------
    ValueError
        For an unknown method or padtype, or an x not longer than the
        extension; ``lfilter``'s errors for the coefficients.

    See Also
    --------
    scipy.signal.filtfilt : the same call.
    sosfiltfilt : the same with second-order sections.

    Notes
    -----
    Both passes are ``pilquay.lfilter`` calls, in SciPy's operation order:
    the extension's edges by SciPy's arithmetic, states ``lfilter_zi(b, a)
    * x0`` (x0 the extension's first sample, then the forward output's
    last), the extension's parts filtered one after another from the
    carried states (x itself is never copied; an FIR filter, a convolution,
    runs over the concatenated extension as in SciPy), the backward pass
    over reversed views. 'gust' follows SciPy's steps, its least squares
    through ``scipy.linalg.lstsq``. A longdouble, clongdouble or object
    call goes to SciPy's own ``filtfilt``.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> from scipy import signal
    >>> b, a = signal.butter(4, 0.1)
    >>> x = np.random.default_rng(3).standard_normal((2, 500))
    >>> y = pilquay.filtfilt(b, a, x)
    >>> y.shape, bool(np.abs(y - signal.filtfilt(b, a, x)).max() < 1e-12)
    ((2, 500), True)
    """
    b, a, x = np.atleast_1d(b), np.atleast_1d(a), np.asarray(x)
    if _filtered_by_scipy(b, a, x):
        from scipy import signal
        return signal.filtfilt(b, a, x, axis, padtype, padlen, method, irlen)
    if method not in ("pad", "gust"):
        raise ValueError("pilquay: method must be 'pad' or 'gust'.")
    if method == "gust":
        return gust(b, a, x, axis, irlen)[0]
    edge = _extension_length(padtype, padlen, x, axis, max(len(a), len(b)))
    edges = _edges(padtype, x, edge, axis) if padtype is not None and edge > 0 else None
    zi = _states_layout(lfilter_zi(b, a), x, axis)

    def run(part, z):
        return lfilter(b, a, part, axis=axis, zi=z)

    def over(part, z):
        return lfilter_over(b, a, part, axis=axis, zi=z)

    if a.size == 1 and edges is not None:
        ext = np.concatenate((edges[0], x, edges[1]), axis=axis)
        return _part(_forward_backward(run, over, ext, None, zi, axis), axis, edge, -edge)
    return _forward_backward(run, over, x, edges, zi, axis)


def sosfiltfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, padtype="odd",
                padlen=None) -> np.ndarray:
    """``scipy.signal.sosfiltfilt``: x filtered forward and backward through
    second-order sections, for zero phase, SciPy's result to the bit.

    Parameters
    ----------
    sos : array_like, shape (sections, 6)
        The sections, as for ``sosfilt``.
    x : array_like
        The signal, at least 1-d.
    axis : int, optional
        The time axis; the last (-1) by default.
    padtype, padlen : optional
        As for ``filtfilt``; the default extension is three times
        ``2 * sections + 1`` less the sections whose b2 and a2 are both zero
        (the smaller of the two counts).

    Returns
    -------
    y : ndarray
        The zero-phase output, x's shape, the dtype of ``sosfilt`` on the
        same operands.

    Raises
    ------
    ValueError
        For an sos not of shape (sections, 6) or whose a0 are not all 1, an
        x without dimensions, an unknown padtype or an x not longer than the
        extension.

    See Also
    --------
    scipy.signal.sosfiltfilt : the same call.
    filtfilt : the same with a transfer function.

    Notes
    -----
    As ``filtfilt``'s 'pad' method, with ``pilquay.sosfilt`` for both passes
    and ``sosfilt_zi(sos)`` for the states. A longdouble, clongdouble or
    object call goes to SciPy's own ``sosfiltfilt``.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> from scipy import signal
    >>> sos = signal.butter(4, [0.1, 0.3], btype="band", output="sos")
    >>> x = np.random.default_rng(4).standard_normal(400)
    >>> bool(np.abs(pilquay.sosfiltfilt(sos, x) - signal.sosfiltfilt(sos, x)).max() < 1e-12)
    True
    """
    sos = np.atleast_2d(sos)
    if sos.ndim != 2:
        raise ValueError(f"pilquay: sos array must be 2D, not of shape {sos.shape}")
    sections, m = sos.shape
    if m != 6:
        raise ValueError(f"pilquay: sos array must be shape (n_sections, 6), not {sos.shape}")
    if not (sos[:, 3] == 1).all():
        raise ValueError("pilquay: sos[:, 3] should be all ones")
    x = np.asarray(x)
    if _filtered_by_scipy(sos, x):
        from scipy import signal
        return signal.sosfiltfilt(sos, x, axis, padtype, padlen)
    if x.ndim == 0:
        raise ValueError("pilquay: x must be at least 1-D")
    ntaps = 2 * sections + 1 - min((sos[:, 2] == 0).sum(), (sos[:, 5] == 0).sum())
    edge = _extension_length(padtype, padlen, x, axis, ntaps)
    edges = _edges(padtype, x, edge, axis) if padtype is not None and edge > 0 else None
    zi = _states_layout(sosfilt_zi(sos), x, axis, lead=(sections,))

    def run(part, z):
        return sosfilt(sos, part, axis=axis, zi=z)

    def over(part, z):
        return sosfilt_over(sos, part, axis=axis, zi=z)

    return _forward_backward(run, over, x, edges, zi, axis)


def gust(b, a, x, axis=-1, irlen=None):
    """Gustafsson's method in SciPy's steps: the observability matrix O of
    the states from one impulse response, S the filter over O reversed, the
    least-squares initial states of both passes from the difference of the
    backward-forward and forward-backward outputs, and their correction
    added to the forward-backward output. Returns the output and the
    initial states of the forward and the backward pass (filtfilt returns
    the output alone)."""
    from scipy import linalg

    order = max(len(b), len(a)) - 1
    if order == 0:
        # A gain without states: its square.
        return (b[0] / a[0]) ** 2 * x, np.array([]), np.array([])
    x = np.swapaxes(x, axis, x.ndim - 1)
    n = x.shape[-1]
    m = n if irlen is None or n <= 2 * irlen else irlen

    obs = np.zeros((m, order))
    impulse = np.zeros(order)
    impulse[0] = 1
    obs[:, 0] = lfilter(b, a, np.zeros(m), zi=impulse)[0]
    for k in range(1, order):
        obs[k:, k] = obs[:-k, 0]
    obs_r = obs[::-1]
    s = lfilter(b, a, obs[::-1], axis=0)
    s_r = s[::-1]
    if m == n:
        M = np.hstack((s_r - obs, obs_r - s))
        W = np.hstack((s_r, obs_r))
    else:
        M = np.zeros((2 * m, 2 * order))
        M[:m, :order] = s_r - obs
        M[m:, order:] = obs_r - s
        W = np.zeros((2 * m, 2 * order))
        W[:m, :order] = s_r
        W[m:, order:] = obs_r

    y_f = lfilter(b, a, x)
    y_fb = lfilter(b, a, y_f[..., ::-1])[..., ::-1]
    y_b = lfilter(b, a, x[..., ::-1])[..., ::-1]
    y_bf = lfilter(b, a, y_b)
    delta = y_bf - y_fb
    if m != n:
        delta = np.concatenate((delta[..., :m], delta[..., -m:]), axis=-1)

    if delta.ndim == 1:
        ic = linalg.lstsq(M, delta)[0]
    else:
        rhs = delta.reshape(-1, delta.shape[-1]).T
        ic = linalg.lstsq(M, rhs)[0].T.reshape(delta.shape[:-1] + (M.shape[-1],))
    correction = ic.dot(W.T)
    y = y_fb
    if m == n:
        y += correction
    else:
        y[..., :m] += correction[..., :m]
        y[..., -m:] += correction[..., -m:]
    x0, x1 = ic[..., :order], ic[..., -order:]
    return tuple(np.swapaxes(v, axis, x.ndim - 1) for v in (y, x0, x1))


__all__ = ["filtfilt", "sosfiltfilt"]
