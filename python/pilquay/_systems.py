"""Systems as the module takes them: the four matrices of a single-input
single-output system from a tuple or a discrete ``scipy.signal`` system, and
the cascade of second-order sections as one well-conditioned state-space
system."""
from __future__ import annotations

import math
import weakref
from typing import Any, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from ._conventions import as_double
from ._shapes import host_extents

#: A system: the tuple (A, B, C, D) or (A, B, C, D, dt), or a discrete
#: ``scipy.signal`` system (``dlti``, ``StateSpace``, ``TransferFunction``,
#: ``ZerosPolesGain`` with a ``dt``).
System = Union[Tuple[ArrayLike, ArrayLike, ArrayLike, ArrayLike],
               Tuple[ArrayLike, ArrayLike, ArrayLike, ArrayLike, Any], Any]

NAMES = ("A", "B", "C", "D")

_FORMS = ("a system is the tuple (A, B, C, D) or (A, B, C, D, dt), or a discrete "
          "scipy.signal system (dlti, StateSpace, TransferFunction, ZerosPolesGain); "
          "a transfer function or zeros/poles/gain goes in as a scipy.signal.dlti "
          "object, e.g. scipy.signal.dlti(num, den, dt=1)")


class Matrices(tuple):
    """A, B, C and D as a caller named them one by one (the four-matrix call
    form): the four matrices, with no other library's reading of a tuple."""


def system_from(system):
    """The four matrices of a system: a 4-tuple is (A, B, C, D), a 5-tuple
    (A, B, C, D, dt) whose dt is not used; a scipy.signal state-space system
    gives its matrices, a transfer function or zeros/poles/gain the cascade
    of its second-order sections (ss_from_sos), converted once per object
    and value. A 4-tuple that dlsim reads otherwise, a continuous-time
    system and anything else are refused."""
    if isinstance(system, (tuple, list)):
        if len(system) in (4, 5):
            if len(system) == 4 and not isinstance(system, Matrices):
                _refuse_dlsim_reading(system)
            return tuple(system[:4])
        raise TypeError(f"pilquay: {_FORMS}; got a {type(system).__name__} of "
                        f"{len(system)} items")
    if is_scipy_system(system):
        if system.dt is None:
            raise ValueError(
                "pilquay: the system is continuous-time (its dt is None); the filter "
                "runs a discrete-time system: make it with a dt, or discretize it first")
        return _converted(system)
    raise TypeError(f"pilquay: {_FORMS}; not {type(system).__name__}")


def _shown(value):
    """A short text of one item of a system, for a message."""
    try:
        a = np.asarray(value)
        if a.size <= 8:
            return repr(a.tolist())
        return f"an array of shape {a.shape}"
    except Exception:  # noqa: BLE001 - an item numpy cannot show at all
        return type(value).__name__


def _refuse_dlsim_reading(system):
    """Refuses a 4-tuple whose A is a list of numbers, which is neither a
    square matrix nor a scalar: scipy.signal.dlsim reads a 4-tuple as
    (zeros, poles, gain, dt), and a list is what its zeros are. An empty
    list stays the A of a system without states, which has no such
    reading."""
    a = system[0]
    if type(a) is np.ndarray and a.ndim != 1:
        return
    try:
        a = np.asarray(a)
    except Exception:  # noqa: BLE001 - left for the operand checks to name
        return
    if a.ndim != 1 or a.size == 0:
        return
    A, B, C, D = (_shown(v) for v in system)
    raise TypeError(
        f"pilquay: the 4-tuple {'(' + ', '.join((A, B, C, D)) + ')'} has an A that is "
        "neither a square matrix nor a scalar, and scipy.signal.dlsim reads a 4-tuple "
        f"otherwise. As (A, B, C, D), this filter's reading: A = {A}, B = {B}, C = {C}, "
        f"D = {D}. As dlsim's (zeros, poles, gain, dt): zeros {A}, poles {B}, gain {C}, "
        f"dt {D}. Give A as a scalar or a square 2-d array for the first, or "
        "scipy.signal.dlti(zeros, poles, gain, dt=dt) for the second")


def is_scipy_system(system):
    """Whether system is a scipy.signal system (lti or dlti, of any form)."""
    return not isinstance(system, tuple) and hasattr(system, "to_ss") and hasattr(system, "dt")


def is_transfer_function(system):
    """Whether system is a scipy.signal transfer function or zeros/poles/gain,
    which the filter runs as its cascade of sections."""
    if not is_scipy_system(system):
        return False
    from scipy import signal
    return isinstance(system, (signal.TransferFunction, signal.ZerosPolesGain))


def states_refusal(what):
    """The ValueError for states (what: "a zi", "steady states") with a
    transfer function or zeros/poles/gain: the states of its sections are
    not lfilter's for the same filter, so a zi meant as lfilter's would run
    silently wrong."""
    return ValueError(
        f"pilquay: {what} for a transfer function or zeros/poles/gain system would be "
        "the states of the cascade of second-order sections that the filter runs it as, "
        "not lfilter's states for (b, a) (lfilter_zi) nor sosfilt's, so none is taken. "
        "Start from zeros (no zi), or give the system as "
        "pilquay.ss_from_sos(scipy.signal.zpk2sos(z, p, k)) (tf2sos(b, a) for a "
        "transfer function): the same filter as (A, B, C, D), whose states zi, zf and "
        "steady_state_zi are")


def refuse_states_for_transfer_function(system, what):
    if is_transfer_function(system):
        raise states_refusal(what)


#: A converted scipy.signal system per object: its coefficients' bytes and
#: its four matrices (read-only). Converting a transfer function to its
#: sections costs a few hundred microseconds, many times a short call.
_conversions: "weakref.WeakKeyDictionary" = weakref.WeakKeyDictionary()


def _coefficients(system, signal):
    if isinstance(system, signal.TransferFunction):
        parts = (system.num, system.den)
    elif isinstance(system, signal.ZerosPolesGain):
        parts = (system.zeros, system.poles, system.gain)
    else:
        parts = (system.A, system.B, system.C, system.D)
    return tuple((a.dtype.str, a.shape, a.tobytes()) for a in map(np.asarray, parts))


def _converted(system):
    """The four matrices of a discrete scipy.signal system, from the cache
    while its coefficients are the same (they may be set, or changed in
    place, after a call)."""
    from scipy import signal
    key = _coefficients(system, signal)
    try:
        cached = _conversions.get(system)
    except TypeError:   # an object that cannot be weakly referenced
        cached = None
    if cached is not None and cached[0] == key:
        return cached[1]
    matrices = _convert(system, signal)
    for m in matrices:
        m.setflags(write=False)
    try:
        _conversions[system] = (key, matrices)
    except TypeError:
        pass
    return matrices


def _convert(system, signal):
    """A state-space system's own matrices; a transfer function's or a
    zeros/poles/gain's sections as one system (ss_from_sos), or its .to_ss()
    where it has no real sections."""
    if isinstance(system, signal.TransferFunction):
        sos = _sections(lambda: signal.tf2sos(system.num, system.den),
                        len(np.trim_zeros(np.atleast_1d(system.num), "f")),
                        len(np.atleast_1d(system.den)))
    elif isinstance(system, signal.ZerosPolesGain):
        sos = _sections(lambda: signal.zpk2sos(system.zeros, system.poles, system.gain),
                        len(system.zeros) + 1, len(system.poles) + 1)
    else:
        sos = None
    if sos is not None:
        return ss_from_sos(sos)
    ss = system.to_ss()
    return tuple(np.array(m) for m in (ss.A, ss.B, ss.C, ss.D))


def _sections(make, num_len, den_len):
    """The second-order sections of a transfer function, or None where they
    do not exist: an improper one (more zeros than poles; to_ss then says
    why) or complex coefficients that do not pair into real sections."""
    if num_len > den_len:
        return None
    try:
        return make()
    except ValueError:
        return None


def system_operands(*matrices):
    """A, B, C and D as host-ready arrays: a scalar is 1x1, a 1-d B a column,
    a 1-d C a row, any other 1-d operand a column; an empty 1-d A is 0x0. So
    the empty A, B and C of a system without states become 0x0, 0x1 and 1x0
    and a pure gain needs no placeholder shapes. A system of several inputs
    or outputs is refused."""
    out = list(map(as_double, matrices, NAMES))
    for k, a in enumerate(out):
        if a.ndim != 2:
            out[k] = _matrix(a, NAMES[k])
    check_single_input_output(*out)
    return tuple(out)


def _matrix(a, name):
    """A scalar or 1-d operand as system_operands shapes it: with the
    host's extents (a scalar 1x1, a vector a column), but C's vector as its
    row and an empty A as 0x0."""
    if a.ndim == 1 and name == "C":
        return a.reshape(1, -1)
    if a.ndim == 1 and name == "A" and a.size == 0:
        return a.reshape(0, 0)
    return a.reshape(host_extents(a))


def check_single_input_output(A, B, C, D):
    """Refuses a consistent system of several inputs or outputs (A n×n,
    B n×m, C p×n, D p×m with m or p other than 1), naming B's columns or C's
    rows. Any other inconsistency is left for the module to report."""
    if A.ndim != 2 or B.ndim != 2 or C.ndim != 2 or D.ndim != 2:
        return
    n = A.shape[0]
    (bn, m), (p, cn) = B.shape, C.shape
    if m == 1 and p == 1:
        return
    if A.shape != (n, n) or bn != n or cn != n or D.shape != (p, m):
        return
    sizes = []
    if m != 1:
        sizes.append(f"B has {m} columns")
    if p != 1:
        sizes.append(f"C has {p} rows")
    raise ValueError("pilquay: only single-input single-output systems: " + " and ".join(sizes))


def state_count(system):
    """The number of states the module expects in every column of zi: the
    columns of A (its first check), so that a default or broadcast zi lets
    the module report the user's real mistake."""
    # system_operands made A two-dimensional at least: its columns are all
    # extents after the first.
    if not system:
        return 0
    shape = system[0].shape
    return shape[1] if len(shape) == 2 else math.prod(shape[1:])


def ss_from_sos(sos: ArrayLike) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
    """The cascade of second-order sections as one state-space system
    (A, B, C, D), as accurate as ``scipy.signal.sosfilt``.

    Parameters
    ----------
    sos : array_like, shape (sections, 6)
        The sections as ``scipy.signal`` makes them: row i is
        ``[b0, b1, b2, a0, a1, a2]``, the transfer function
        (b0 + b1·z⁻¹ + b2·z⁻²) / (a0 + a1·z⁻¹ + a2·z⁻²); the sections run
        one after another, row 0 first. Real or complex.

    Returns
    -------
    A, B, C, D : ndarray
        A n×n, B n×1, C 1×n and D 1×1, for ``filter``. A section takes two
        states, one where its b2 and a2 are both zero and none where b1, b2,
        a1 and a2 all are (a bare gain). For the sections that ``tf2sos``
        and ``zpk2sos`` make, n is the order of the filter (see Notes).

    Raises
    ------
    ValueError
        For a shape other than (sections, 6), or a section with a0 = 0.

    See Also
    --------
    scipy.signal.sosfilt : filters with the same sections.
    scipy.signal.tf2sos, scipy.signal.zpk2sos : make the sections.
    filter : runs the system.

    Notes
    -----
    Each section, divided by its a0, is realised in transposed direct form
    II, the form ``sosfilt`` computes: with the section's input u and its
    states s1, s2, its output is v = s1 + b0·u, and its states advance as

        s1 <- -a1·s1 + s2 + (b1 - a1·b0)·u
        s2 <- -a2·s1 + (b2 - a2·b0)·u

    so the section's block is A_i = [[-a1, 1], [-a2, 0]],
    B_i = [[b1 - a1·b0], [b2 - a2·b0]], C_i = [1, 0], D_i = b0. The cascade
    feeds section j the output of section j - 1, so A is block lower-
    triangular: its diagonal blocks are the sections' own, and the block
    below it in row j, column i < j, is B_j·D_(j-1)···D_(i+1)·C_i, how
    section i's states reach section j through the gains of the sections
    between. Where one section has two zeros over a single pole (a2 = 0)
    and another one zero over two poles (b2 = 0), as ``tf2sos`` and
    ``zpk2sos`` pad an odd order with a pole and a zero at the origin, the
    two exchange their numerators first: the cascade's transfer function is
    the same, and the first of them is then of order one, one state. Each block's eigenvalues are its section's poles, set by two
    coefficients each, so rounding moves them as little as it moves those of
    ``sosfilt``'s sections; the companion form of the whole transfer
    function (``tf2ss``) spreads every pole over all n coefficients of one
    polynomial, whose roots move by many orders of magnitude more for a
    high-order filter with clustered poles.

    Examples
    --------
    >>> import numpy as np, pilquay
    >>> from scipy import signal
    >>> sos = signal.butter(12, 0.05, output="sos")
    >>> A, B, C, D = pilquay.ss_from_sos(sos)
    >>> A.shape
    (12, 12)
    >>> x = np.random.default_rng(0).standard_normal(2000)
    >>> y, zf = pilquay.filter((A, B, C, D), x)
    >>> bool(np.max(np.abs(y - signal.sosfilt(sos, x))) < 1e-12 * np.max(np.abs(y)))
    True
    """
    s = np.asarray(sos)
    if s.ndim != 2 or s.shape[1] != 6:
        raise ValueError(f"pilquay: sos must have the shape (sections, 6), not {s.shape}")
    s = as_double(s, "sos")
    if np.any(s[:, 3] == 0):
        raise ValueError("pilquay: every section's a0 must be nonzero")
    s = s / s[:, 3:4]
    # tf2sos and zpk2sos pad an odd order with a pole and a zero at the
    # origin, in different sections: one with two zeros over one pole
    # (a2 = 0), one with one zero over two poles (b2 = 0). Exchanging their
    # numerators keeps the cascade's transfer function and cancels the pair,
    # so the first takes one state and n is the filter's order.
    over = [i for i in range(len(s)) if s[i, 5] == 0 and s[i, 2] != 0]
    under = [i for i in range(len(s)) if s[i, 2] == 0 and s[i, 5] != 0]
    if over and under:
        i, j = over[0], under[0]
        s[[i, j], :3] = s[[j, i], :3]
    blocks = []
    for b0, b1, b2, _, a1, a2 in s:
        if b2 == 0 and a2 == 0:
            if b1 == 0 and a1 == 0:
                blocks.append((np.zeros((0, 0)), np.zeros((0, 1)), np.zeros((1, 0)), b0))
            else:
                blocks.append((np.array([[-a1]]), np.array([[b1 - a1 * b0]]),
                               np.array([[1.0]]), b0))
        else:
            blocks.append((np.array([[-a1, 1.0], [-a2, 0.0]]),
                           np.array([[b1 - a1 * b0], [b2 - a2 * b0]]),
                           np.array([[1.0, 0.0]]), b0))
    n = sum(b[0].shape[0] for b in blocks)
    dtype = s.dtype
    A = np.zeros((n, n), dtype=dtype)
    B = np.zeros((n, 1), dtype=dtype)
    C = np.zeros((1, n), dtype=dtype)
    D = np.ones((1, 1), dtype=dtype)
    start = 0
    for Ai, Bi, Ci, Di in blocks:
        k = Ai.shape[0]
        here = slice(start, start + k)
        # The section's input is the cascade's output so far: C·z + D·x of
        # the sections before it.
        A[here, :start] = Bi @ C[:, :start]
        A[here, here] = Ai
        B[here] = Bi * D
        C[:, :start] *= Di
        C[:, here] = Ci
        D = D * Di
        start += k
    return A, B, C, D
