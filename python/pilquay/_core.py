"""The user-facing front: systems and signals from numpy and scipy, one
filter call, and the steady states of a constant input."""
from __future__ import annotations

import inspect
from typing import Any, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from ._call import run
from ._errors import PilquayError, hint_for, rows_cols

#: A system: the tuple (A, B, C, D), or a discrete ``scipy.signal`` system
#: (``StateSpace``, ``TransferFunction``, ``ZerosPolesGain`` with a ``dt``).
System = Union[Tuple[ArrayLike, ArrayLike, ArrayLike, ArrayLike], Any]

_NAMES = ("A", "B", "C", "D")


def as_double(value, name):
    """The operand as a float64 or complex128 array: integers, booleans and
    narrower floats become float64 and narrower complex numbers complex128,
    up front, so the module sees only the class it filters."""
    a = np.asarray(value)
    if a.dtype.kind in "biuf":
        return a.astype(np.float64, copy=False)
    if a.dtype.kind == "c":
        return a.astype(np.complex128, copy=False)
    raise TypeError(f"pilquay: {name} must hold numbers, not {a.dtype}")


def system_operands(*matrices):
    """A, B, C and D as host-ready arrays: a scalar is 1x1, a 1-d B a column,
    a 1-d C a row, any other 1-d operand a column; an empty 1-d A is 0x0. So
    the empty A, B and C of a system without states become 0x0, 0x1 and 1x0
    and a pure gain needs no placeholder shapes. Fewer than four operands are
    passed on as they are, for the module to report."""
    out = []
    for name, value in zip(_NAMES, matrices):
        a = as_double(value, name)
        if a.ndim == 0:
            a = a.reshape(1, 1)
        elif a.ndim == 1:
            if a.size == 0 and name == "A":
                a = a.reshape(0, 0)
            else:
                a = a.reshape(1, -1) if name == "C" else a.reshape(-1, 1)
        out.append(a)
    return tuple(out)


def system_from(system):
    """The four matrices of a system given as (A, B, C, D) or as a discrete
    scipy.signal system; a continuous one is refused."""
    if isinstance(system, (tuple, list)):
        if len(system) > 4:
            raise TypeError(f"pilquay: a system is (A, B, C, D); got {len(system)} items")
        return tuple(system)
    if hasattr(system, "to_ss") and hasattr(system, "dt"):
        if system.dt is None:
            raise ValueError(
                "pilquay: the system is continuous-time (its dt is None); the filter "
                "runs a discrete-time system: make it with a dt, or discretize it first")
        ss = system.to_ss()
        return (ss.A, ss.B, ss.C, ss.D)
    raise TypeError(f"pilquay: the system must be (A, B, C, D) or a discrete "
                    f"scipy.signal system, not {type(system).__name__}")


def channels_of(x):
    """Number of channels of a signal: every column of its samples x rest."""
    return int(np.prod(x.shape[1:], dtype=np.int64)) if x.ndim > 1 else 1


def state_count(system):
    """The number of states the module expects in every column of zi: the
    columns of A (its first check), so that a default or broadcast zi lets the
    module report the user's real mistake."""
    return rows_cols(system[0])[1] if system else 0


def initial_states(system, zi, channels):
    """zi as the module takes it: zeros for None; a scalar, an n-vector or an
    n x 1 column repeated for every channel; any other zi as it is.

    A zi whose rows and column count already fit (a full zi, or the one
    column of a single channel) passes unchanged, so zf keeps its shape."""
    n = state_count(system)
    if zi is None:
        return np.zeros((n, channels))
    z = as_double(zi, "zi")
    rows, cols = rows_cols(z)
    if cols == channels and (z.ndim > 0 or rows == n):
        return z
    if z.ndim == 0:
        return np.full((n, channels), z[()], dtype=z.dtype)
    if z.ndim == 1 or (z.ndim == 2 and cols == 1):
        return np.repeat(z.reshape(-1, 1), channels, axis=1)
    return z


def run_checked(system, x, z, opts=None):
    """One module call; an error report gains the sentence that names the
    sizes of the operands passed."""
    try:
        return run(system, x, z, **(opts or {}))
    except PilquayError as e:
        raise e.with_hint(hint_for(e.identifier, e.message, tuple(system) + (x, z))) from None


def call_options(threads, kernels):
    """The call's options, only those given, so the host call sees none it
    was not asked for."""
    opts = {}
    if threads is not None:
        opts["threads"] = threads
    if kernels is not None:
        opts["kernels"] = kernels
    return opts


def _new_form(system: System, X: ArrayLike, zi: Optional[ArrayLike] = None, axis: int = 0,
              *, threads: Optional[int] = None, kernels: Optional[str] = None):
    pass


def _old_form(A, B, C, D, X, zi=None, axis=0, *, threads=None, kernels=None):
    pass


_NEW = inspect.signature(_new_form)
_OLD = inspect.signature(_old_form)


def bind_forms(new, old, args, kwargs):
    """Binds a call to the system form ``new`` or the four-matrix form ``old``
    (A, B, C, D first). The four-matrix form is told by its four matrices and
    X (where it takes X) given by position, by four positional arguments and
    a named X, or by a named A, B, C or D. Returns (system, bound arguments)."""
    first = 5 if "X" in old.parameters else 4
    is_old = (len(args) >= first or any(k in kwargs for k in _NAMES)
              or (len(args) == first - 1 and "X" in kwargs and "X" in old.parameters))
    bound = (old if is_old else new).bind(*args, **kwargs)
    bound.apply_defaults()
    a = bound.arguments
    return (tuple(a[k] for k in _NAMES) if is_old else system_from(a["system"])), a


def check_axis(axis, ndim):
    """Refuses a time axis that X lacks; a scalar X is one sample, axis 0."""
    if not -max(ndim, 1) <= axis < max(ndim, 1):
        raise np.AxisError(axis, max(ndim, 1), "X")


def time_first(x, axis):
    """x with its time axis first (a view)."""
    check_axis(axis, x.ndim)
    return x if x.ndim == 0 else np.moveaxis(x, axis, 0)


def time_back(y, axis, ndim):
    return y if ndim == 0 else np.moveaxis(y, 0, axis)


def filter(*args, **kwargs):
    """Runs the state-space filter over every channel of X.

    For every sample x[k] of a channel, in order, the output is
    y[k] = C·z + D·x[k], then the states advance, z <- A·z + B·x[k]. Every
    product and sum is rounded on its own in a fixed order, so the results
    are the same to the last bit on every call.

    Call it as ``filter(system, X, zi=None, axis=0)`` or, with the four
    matrices spelled out, as ``filter(A, B, C, D, X, zi=None, axis=0)``.

    Parameters
    ----------
    system : tuple (A, B, C, D) or scipy.signal system
        The single-input single-output system: A n×n, B n×1, C 1×n, D 1×1.
        A scalar is 1×1; a 1-d B is a column, a 1-d C a row; an empty A, B or
        C is the shape of a system without states (a pure gain). A discrete
        ``scipy.signal`` ``StateSpace``, ``TransferFunction`` or
        ``ZerosPolesGain`` (one made with ``dt``) is converted with
        ``.to_ss()``; its ``dt`` is not used, the filter steps once per
        sample.
    X : array_like
        The signal: samples along ``axis``, every index of the other axes one
        channel. A 1-d X is one channel. Real or complex; integer, boolean
        and float32 values are filtered as float64, complex64 as complex128.
    zi : array_like, optional
        Initial states. None (the default) starts every channel from zeros.
        A scalar, an n-vector or an n×1 column gives every channel the same
        states. A full zi has n rows and one column per channel: shape
        ``(n, *rest)``, ``rest`` being X's shape without the time axis (or
        any shape of n rows whose further extents multiply to the channel
        count, channel k being column k).
    axis : int, optional
        X's time axis (default 0). Y has X's shape, its time axis in place.
    threads : int, optional, keyword only
        Threads that filter the channels side by side; None leaves the choice
        to the host call. The results are the same for every count.
    kernels : str, optional, keyword only
        ``"fast"`` or ``"reference"`` (the literal kernels); None leaves the
        choice to the host call. Both give the same bits.

    Returns
    -------
    Y : ndarray
        The output, with X's shape; complex128 when any operand is complex,
        else float64.
    zf : ndarray
        The states after each channel's last sample. With every operand real
        it has zi's shape (n×channels for a default or repeated zi). With any
        operand complex it is n×channels complex128. Channel k is X's index
        over the axes other than ``axis``, in their order, counted with the
        first of them varying fastest: ``zf.reshape((n, *rest), order="F")``
        gives the states by X's other indices.

    Raises
    ------
    PilquayError
        When the module refuses the shapes: ``identifier`` and ``message``
        are the module's, ``hint`` names the sizes involved.
    TypeError
        For an operand that holds no numbers, or a system of another kind.
    ValueError
        For a continuous-time scipy.signal system.
    numpy.AxisError
        For an ``axis`` that X does not have.

    Examples
    --------
    One state, A = 0.5, B = 1, C = 1, D = 2, starting from the state 1:

    >>> import numpy as np, pilquay
    >>> y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), [1.0, 0.0], zi=1.0)
    >>> y, zf
    (array([3. , 1.5]), array(0.75))

    The same with the matrices spelled out, and a discrete scipy system:

    >>> y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, [1.0, 0.0], [1.0])
    >>> y, zf
    (array([3. , 1.5]), array([0.75]))
    >>> from scipy import signal
    >>> pilquay.filter(signal.StateSpace(0.5, 1.0, 1.0, 2.0, dt=1), [1.0, 0.0])[0]
    array([2., 1.])

    Two channels along the last axis, both starting from the state 1:

    >>> y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), [[1.0, 0.0], [2.0, 0.0]], zi=1.0, axis=1)
    >>> y
    array([[3. , 1.5],
           [5. , 2.5]])
    >>> zf
    array([[0.75, 1.25]])

    A pure gain has no states:

    >>> pilquay.filter(([], [], [], 2.0), [1.0, 2.0])[0]
    array([2., 4.])
    """
    system, a = bind_forms(_NEW, _OLD, args, kwargs)
    system = system_operands(*system)
    x_in = as_double(a["X"], "X")
    x = time_first(x_in, a["axis"])
    z = initial_states(system, a["zi"], channels_of(x))
    y, zf = run_checked(system, x, z, call_options(a["threads"], a["kernels"]))
    return time_back(y, a["axis"], x_in.ndim), zf


filter.__signature__ = inspect.Signature(
    list(_NEW.parameters.values()), return_annotation=Tuple[np.ndarray, np.ndarray])


def steady_state_zi(system: System, x0: complex = 1.0) -> np.ndarray:
    """The states in which a constant input x0 holds the filter still.

    Solves z = A·z + B·x0, that is z = (I − A)⁻¹·B·x0. Started from these
    states, a constant input x0 gives the constant output C·z + D·x0 from the
    first sample on (within rounding).

    Parameters
    ----------
    system : tuple (A, B, C, D) or scipy.signal system
        As for ``filter``.
    x0 : float or complex, optional
        The constant input level (default 1).

    Returns
    -------
    zi : ndarray
        The n steady states, 1-d, so that ``filter`` repeats them for every
        channel. Empty for a system without states.

    Raises
    ------
    PilquayError
        When the module refuses the system's shapes.
    numpy.linalg.LinAlgError
        When I − A is singular to working precision (A has the eigenvalue
        1, as an integrator does): a constant input then has no steady state.
    ValueError
        When A or B holds an infinity or NaN.
    TypeError
        When x0 is not one number.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> system = (0.5, 1.0, 1.0, 2.0)
    >>> zi = pilquay.steady_state_zi(system, 3.0)
    >>> zi
    array([6.])
    >>> pilquay.filter(system, np.full(4, 3.0), zi=zi)[0]
    array([12., 12., 12., 12.])
    """
    system = system_operands(*system_from(system))
    x0 = as_double(x0, "x0")
    if x0.ndim != 0:
        raise TypeError("pilquay: x0 must be one number")
    n = state_count(system)
    # The module's own shape checks, on a signal without samples.
    run_checked(system, np.zeros((0, 1), dtype=x0.dtype), np.zeros((n, 1)))
    A, B = system[0], system[1]
    if n == 0:
        return np.zeros(n, dtype=np.result_type(A, B, x0))
    if not (np.isfinite(A).all() and np.isfinite(B).all()):
        raise ValueError("pilquay: A and B must be finite for a steady state")
    M = np.eye(n) - A
    # Singular to working precision, as a rank test counts it: the solution
    # would be rounding noise, or a division by zero.
    if np.linalg.matrix_rank(M) < n:
        raise np.linalg.LinAlgError(
            "pilquay: I - A is singular (A has the eigenvalue 1, as an integrator "
            "has), so a constant input has no steady state")
    return np.linalg.solve(M, B[:, 0] * x0[()])


__all__ = ["filter", "steady_state_zi"]
