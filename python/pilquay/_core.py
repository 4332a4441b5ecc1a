"""The user-facing front: systems and signals from numpy and scipy, one
filter call, and the steady states of a constant input."""
from __future__ import annotations

import math
from typing import Optional, Tuple, overload

import numpy as np
from numpy.typing import ArrayLike

from ._call import run
from ._conventions import (StatesShapeError, as_double, final_states, initial_states, time_axis,
                           time_back, time_first)
from ._errors import PilquayError, counted, hint_for
from ._forms import keyword_only_after_positionals, takes_four_matrices
from ._systems import (System, is_scipy_system, refuse_states_for_transfer_function, state_count,
                       system_from, system_operands)


def run_checked(system, x, z, threads=None, kernels=None):
    """One module call (threads and kernels as run() takes them); an error
    report gains the sentence that names the sizes of the operands passed."""
    try:
        return run(system, x, z, threads=threads, kernels=kernels)
    except PilquayError as e:
        raise e.with_hint(hint_for(e.identifier, e.message, tuple(system) + (x, z))) from None


def check_system(system):
    """The module's own shape checks of a system, on one channel without
    samples: a refused system raises its PilquayError with the sizes."""
    run_checked(system, np.zeros((0, 1)), np.zeros((state_count(system), 1)))


def states_for(system, zi, x_shape, axis, given=None):
    """zi in the time-first layout; a zi of the wrong shape is refused after
    the module has checked the system (system_operands'), so a wrong system
    is reported as such rather than as a zi that does not fit it. given:
    the axis as the caller wrote it (None: the default), for the message."""
    try:
        return initial_states(zi, x_shape, axis, state_count(system), given)
    except StatesShapeError:
        check_system(system)
        raise


def signal_axis(axis, x_shape, system):
    """X's time axis as an index: axis, the last by default (None). With a
    scipy.signal system (system as the caller gave it) and no axis, an X
    whose last axis holds one sample while another holds more is refused,
    naming both readings: scipy.signal.dlsim takes its input time first,
    and read along the last axis such an X would run as many channels of
    one sample, with no error."""
    if axis is None:
        shape = tuple(x_shape)
        if len(shape) > 1 and shape[-1] == 1 and any(d > 1 for d in shape) and \
                is_scipy_system(system):
            raise ValueError(
                f"pilquay: X has shape {shape} and no axis is given: along the last axis "
                f"(axis=-1, lfilter's default) it is {counted(math.prod(shape[:-1]), 'channel')} "
                f"of 1 sample; as scipy.signal.dlsim reads its input, samples down the first "
                f"axis (axis=0), it is {counted(math.prod(shape[1:]), 'channel')} of "
                f"{counted(shape[0], 'sample')}. Give the time axis: axis=0 or axis=-1")
        axis = -1
    return time_axis(axis, len(x_shape))


Result = Tuple[np.ndarray, np.ndarray]


@overload
def filter(system: System, X: ArrayLike, *, zi: Optional[ArrayLike] = None,
           axis: Optional[int] = None, threads: Optional[int] = None,
           kernels: Optional[str] = None) -> Result: ...


@overload
def filter(A: ArrayLike, B: ArrayLike, C: ArrayLike, D: ArrayLike, X: ArrayLike, *,
           zi: Optional[ArrayLike] = None, axis: Optional[int] = None,
           threads: Optional[int] = None, kernels: Optional[str] = None) -> Result: ...


@takes_four_matrices
def filter(system: System, X: ArrayLike, *, zi: Optional[ArrayLike] = None,
           axis: Optional[int] = None, threads: Optional[int] = None,
           kernels: Optional[str] = None) -> Result:
    """Filters every channel of X and returns the tuple (Y, zf), even without
    a zi: ``y, zf = filter(system, X)``.

    Samples run along X's last axis by default, as in ``scipy.signal.lfilter``;
    zi, axis, threads and kernels are keyword-only (``filter(system, X,
    axis=0)``), as lfilter's third argument is the axis.

    For every sample x[k] of a channel, in order, the output is
    y[k] = C·z + D·x[k], then the states advance, z <- A·z + B·x[k].

    Call it as ``filter(system, X, zi=None, axis=-1)`` or, with the four
    matrices spelled out, as ``filter(A, B, C, D, X, zi=None, axis=-1)``.
    A further argument by position is refused, so ``filter(system, X, 0)``,
    spelled as ``lfilter(b, a, X, 0)``, is an error, not zi = 0.

    Parameters
    ----------
    system : tuple or scipy.signal system
        The single-input single-output system: A n×n, B n×1, C 1×n, D 1×1,
        given as ``(A, B, C, D)`` or ``(A, B, C, D, dt)`` (what
        ``scipy.signal.cont2discrete`` returns), or as a discrete
        ``scipy.signal`` system, one made with ``dt``: a ``StateSpace`` gives
        its matrices; a ``TransferFunction`` or ``ZerosPolesGain`` (what
        ``scipy.signal.dlti(num, den, dt=1)`` or ``dlti(z, p, k, dt=1)``
        make) goes through ``tf2sos`` or ``zpk2sos`` and ``ss_from_sos``, the
        block-triangular cascade of its second-order sections, not through
        the companion form, which loses most digits on a high-order filter
        (complex coefficients that pair into no real sections, and improper
        ones, take ``.to_ss()``). A high-order transfer function's own
        coefficients already lose the digits its roots need, so give such a
        filter as zeros, poles and gain, or as ``ss_from_sos(sos)``. A
        transfer function or zeros, poles and gain takes no zi (see zi).
        **A 4-tuple is (A, B, C, D), not dlsim's (zeros, poles, gain,
        dt)**; one whose A is a list of numbers, which dlsim would read as
        zeros, is refused with both readings. A transfer function or zeros,
        poles and gain go in as a ``scipy.signal.dlti`` object. No dt is
        used: the filter steps once per sample. A scalar is 1×1; a 1-d B is
        a column, a 1-d C a row; an empty A, B and C are a system without
        states (a pure gain).
    X : array_like
        The signal: samples along ``axis``, every index of the other axes one
        channel. Real or complex; integer, boolean, float16 and float32
        values are filtered as float64, complex64 as complex128.
    zi : array_like, optional, keyword only
        Initial states, by ``lfilter``'s rule: X's number of dimensions
        (``(n,)`` for a 1-d X), n along the time axis, and every other
        extent X's or 1, the same states for every index of that axis:
        with ``axis=0`` on ``(samples, channels)``, ``(n, channels)`` or
        ``(n, 1)``. A zi of fewer dimensions is refused, never broadcast,
        so that no spelling means the states with one channel count and
        the channels with another. None (the default) starts every channel
        from zeros. A transfer function or
        zeros/poles/gain system takes none: its states would be those of
        the sections it is run as, not lfilter's (the ValueError says so);
        give it as ``ss_from_sos(...)`` to start it from states.
    axis : int, optional, keyword only
        X's time axis; the last (-1) by default (None). With a scipy.signal
        system and no axis, an X whose last axis holds one sample while
        another holds more is refused with both readings: ``dlsim`` takes
        its input time first, so ``(500, 1)`` would run as 500 channels of
        one sample. ``axis=-1`` given keeps one-sample channels.
    threads : int, optional, keyword only
        Threads that filter the channels side by side; -1 means every CPU
        the process may run on, None the environment variable
        ``PILQUAY_THREADS``, else the first entry of ``OMP_NUM_THREADS``,
        else every CPU; a count beyond the CPUs means all of them. The
        results are the same for every count.
    kernels : str, optional, keyword only
        ``"fast"`` or ``"reference"`` (the literal kernels); None means the
        environment variable ``PILQUAY_KERNELS``, else ``"fast"``. Both give
        the same bits.

    Returns
    -------
    Y : ndarray
        The output, with X's shape; complex128 when any operand is complex,
        else float64.
    zf : ndarray
        The states after each channel's last sample, always with X's shape,
        the time axis replaced by n, whatever zi's spelling and the dtype
        (``(n,)`` for a 1-d X): ``zf[..., :]`` along ``axis`` are the
        states of the channel at the same index of the other axes, as in
        ``lfilter``. Pass it as the next block's zi to continue. For a
        transfer function or zeros/poles/gain, the states of its sections
        (``ss_from_sos``'s system).

    Raises
    ------
    PilquayError
        When the module refuses the system's shapes: ``identifier`` and
        ``message`` are the module's, ``hint`` names the sizes involved.
    ValueError
        For a zi of another shape (the message names zi's shape and the ones
        that work), a scipy.signal system on an X that the default axis
        would read as channels of one sample, a zi with a transfer function
        or zeros/poles/gain, a
        system of several inputs or outputs, a continuous-time scipy.signal
        system, or an environment variable that cannot be used (the message
        names it).
    TypeError
        For an argument after X given by position (the message names
        lfilter's order), an operand that holds no numbers or is wider than
        double (``longdouble``, ``clongdouble``: the message names the
        dtype), a system of another kind or length, a 4-tuple that dlsim
        reads otherwise, or an ``axis`` that is not an integer.
    numpy.AxisError
        For an ``axis`` that X does not have.

    See Also
    --------
    scipy.signal.lfilter : the same conventions, for a transfer function.
    scipy.signal.sosfilt : second-order sections; ``ss_from_sos`` turns them
        into a system for this filter.
    ss_from_sos : sections as one well-conditioned system.
    scipy.signal.dlsim : the same recursion for one channel (its 4-tuple is
        zeros, poles, gain and dt, not this filter's A, B, C, D).
    StreamFilter : the same, block by block.
    dask_filter : the same on a Dask array.

    Notes
    -----
    For every channel, with z the n states (zi's, or zeros),

        y[k] = C·z + D·x[k]
        z    <- A·z + B·x[k]

    for k = 0, 1, ... in order along ``axis``; zf is the last z. Every
    product and sum is a separate IEEE 754 double operation, with no fused
    multiply-add and no regrouping, in this order (real data; the complex
    paths keep the same order in complex arithmetic):

        s    = (...((+0 + C[0]·z[0]) + C[1]·z[1]) + ...) + C[n-1]·z[n-1]
        y[k] = s + D·x[k]
        z[i] <- ((...(+0 + A[i,0]·z[0]) + ...) + A[i,n-1]·z[n-1]) + (+0 + B[i]·x[k])

    and a system without states gives the bare product y[k] = D·x[k]. So
    the results are the same to the last bit on every call, processor,
    build, thread count and kernel choice, signed zeros, infinities and NaN
    included. For real systems they equal ``scipy.signal.dlsim``'s bit for
    bit wherever numpy's small matrix products keep that order (as the
    tests check); complex data matches dlsim's real embedding to rounding.

    Examples
    --------
    One state, A = 0.5, B = 1, C = 1, D = 2, starting from the state 1; the
    result is the pair (Y, zf), with or without a zi:

    >>> import numpy as np, pilquay
    >>> y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), [1.0, 0.0], zi=[1.0])
    >>> y, zf
    (array([3. , 1.5]), array([0.75]))

    The same with the matrices spelled out, and a discrete scipy system:

    >>> y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, [1.0, 0.0], zi=[1.0])
    >>> y, zf
    (array([3. , 1.5]), array([0.75]))
    >>> from scipy import signal
    >>> pilquay.filter(signal.StateSpace(0.5, 1.0, 1.0, 2.0, dt=1), [1.0, 0.0])[0]
    array([2., 1.])

    Two channels, samples along the last axis, both starting from the state 1;
    zf has one row of states per channel:

    >>> y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), [[1.0, 0.0], [2.0, 0.0]], zi=[[1.0]])
    >>> y
    array([[3. , 1.5],
           [5. , 2.5]])
    >>> zf
    array([[0.75],
           [1.25]])

    Samples down the columns instead:

    >>> pilquay.filter((0.5, 1.0, 1.0, 2.0), [[1.0, 2.0], [0.0, 0.0]], zi=[[1.0]], axis=0)[1]
    array([[0.75, 1.25]])

    A pure gain has no states:

    >>> pilquay.filter(([], [], [], 2.0), [1.0, 2.0])[0]
    array([2., 4.])
    """
    if zi is not None:
        refuse_states_for_transfer_function(system, "a zi")
    given = system
    system = system_operands(*system_from(system))
    x_in = as_double(X, "X")
    t = signal_axis(axis, x_in.shape, given)
    x = time_first(x_in, t)
    z = states_for(system, zi, x_in.shape, t, axis)
    y, zf = run_checked(system, x, z, threads, kernels)
    return time_back(y, t, x_in.ndim), final_states(zf, x.shape[1:], t, x_in.ndim)


@keyword_only_after_positionals
def steady_state_zi(system: System, x0: ArrayLike = 1.0, *, axis: int = -1) -> np.ndarray:
    """The states in which a constant input x0 holds the filter still.

    Solves z = A·z + B·x0, that is z = (I − A)⁻¹·B·x0. Started from these
    states, a constant input x0 gives the constant output C·z + D·x0 from the
    first sample on (within rounding). Where A is block lower-triangular, as
    for a cascade of sections (``ss_from_sos``), the blocks are solved one
    after another, each section from the level the sections before it hold,
    as ``scipy.signal.sosfilt_zi`` does: each solve is as well-conditioned
    as its section, where the whole I − A of a narrow high-order filter may
    be singular to a dozen digits.

    Parameters
    ----------
    system : tuple or scipy.signal system
        As for ``filter``; a transfer function or zeros/poles/gain is
        refused, as ``filter`` refuses a zi for it (give it as
        ``ss_from_sos(...)``).
    x0 : array_like, optional
        The constant input level (default 1): one number for every channel,
        or one per channel, shaped as X without its time axis (such as
        ``X[..., 0]`` for the first samples along the last axis).
    axis : int, optional, keyword only
        Where the states go in an array x0's result: the time axis of the X
        that the states are for (default -1, the last).

    Returns
    -------
    zi : ndarray
        For one number x0, the n steady states, 1-d: the zi of a 1-d X, and
        for an N-d X every channel's once reshaped to X's dimensions
        (``zi.reshape(n, 1)`` for ``axis=0`` on ``(samples, channels)``).
        For an array x0, one set per channel, laid out as ``filter``'s zi:
        x0's shape with n inserted at ``axis``. Empty for a system without
        states.

    Raises
    ------
    PilquayError
        When the module refuses the system's shapes.
    numpy.linalg.LinAlgError
        When I − A is singular to working precision (A has the eigenvalue
        1, as an integrator does): a constant input then has no steady state.
    ValueError
        When A or B holds an infinity or NaN, or for a transfer function or
        zeros/poles/gain system.
    TypeError
        For axis given by position.

    See Also
    --------
    scipy.signal.lfilter_zi : the same for a transfer function and x0 = 1.
    scipy.signal.sosfilt_zi : the same for second-order sections.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> system = (0.5, 1.0, 1.0, 2.0)
    >>> zi = pilquay.steady_state_zi(system, 3.0)
    >>> zi
    array([6.])
    >>> pilquay.filter(system, np.full(4, 3.0), zi=zi)[0]
    array([12., 12., 12., 12.])

    Two channels along the last axis, each held at its first sample:

    >>> X = np.array([[1.0, 1.0, 1.0], [-2.0, -2.0, -2.0]])
    >>> zi = pilquay.steady_state_zi(system, X[:, 0])
    >>> zi
    array([[ 2.],
           [-4.]])
    >>> pilquay.filter(system, X, zi=zi)[0]
    array([[ 4.,  4.,  4.],
           [-8., -8., -8.]])
    """
    refuse_states_for_transfer_function(system, "steady states")
    system = system_operands(*system_from(system))
    x0 = as_double(x0, "x0")
    n = state_count(system)
    check_system(system)
    A, B = system[0], system[1]
    if x0.ndim:
        axis = time_axis(axis, x0.ndim + 1)
    if n == 0:
        z = np.zeros((0,) + x0.shape, dtype=np.result_type(A, B, x0))
        return np.moveaxis(z, 0, axis) if x0.ndim else z
    if not (np.isfinite(A).all() and np.isfinite(B).all()):
        raise ValueError("pilquay: A and B must be finite for a steady state")
    # The states are linear in x0: solved once for x0 = 1, then scaled, so
    # every channel's states are those that the same x0 alone gives.
    z = _steady_states(A, B[:, :1]) * x0.reshape(1, -1)
    if x0.ndim == 0:
        return z[:, 0]
    return np.moveaxis(z.reshape((n,) + x0.shape), 0, axis)


def diagonal_blocks(A):
    """The runs [start, stop) of the finest split of A into diagonal blocks
    with nothing above them (A block lower-triangular): one run per section
    of a cascade, one run for a full matrix."""
    n = A.shape[0]
    nonzero = A != 0
    # Row i reaches up to column last[i]; a block closes at stop when no row
    # before stop reaches column stop or beyond.
    last = np.where(nonzero.any(axis=1), n - 1 - np.argmax(nonzero[:, ::-1], axis=1), 0)
    reach = np.maximum.accumulate(last)
    stops = [int(k) + 1 for k in np.flatnonzero(reach <= np.arange(n))]
    return list(zip([0] + stops[:-1], stops))


def _forward_substitution(A, blocks, rhs):
    """z with (I − A)·z = rhs, block by block: block j solves
    (I − A_jj)·z_j = rhs_j + A_j,<j·z_<j, the level that the blocks before
    it hold, so no solve is worse conditioned than its own block (a
    section's), where the whole I − A of a narrow high-order filter is
    singular to a dozen digits."""
    z = np.zeros(rhs.shape, dtype=np.result_type(A, rhs))
    for start, stop in blocks:
        M = np.eye(stop - start) - A[start:stop, start:stop]
        z[start:stop] = np.linalg.solve(M, rhs[start:stop] + A[start:stop, :start] @ z[:start])
    return z


def _steady_states(A, B):
    """z with (I − A)·z = B, to the last digits where the blocks allow: the
    forward substitution, then two corrections from the residual B − (I − A)·z
    computed in long double, where it is wider (each one cuts the error by
    about the blocks' condition times the long double's epsilon)."""
    blocks = diagonal_blocks(A)
    for start, stop in blocks:
        # Singular to working precision, as a rank test counts it: the
        # solution would be rounding noise, or a division by zero.
        if np.linalg.matrix_rank(np.eye(stop - start) - A[start:stop, start:stop]) < stop - start:
            raise np.linalg.LinAlgError(
                "pilquay: I - A is singular (A has the eigenvalue 1, as an integrator "
                "has), so a constant input has no steady state")
    z = _forward_substitution(A, blocks, B)
    wide = np.clongdouble if np.iscomplexobj(z) else np.longdouble
    A_wide, B_wide = A.astype(wide), B.astype(wide)
    for _ in range(2):
        z_wide = z.astype(wide)
        residual = B_wide - (z_wide - A_wide @ z_wide)
        z = z + _forward_substitution(A, blocks, residual.astype(z.dtype))
    return z


__all__ = ["filter", "steady_state_zi"]
