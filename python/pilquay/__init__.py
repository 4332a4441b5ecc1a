"""pilquay from numpy: a discrete-time state-space filter over every channel
of a signal, bit for bit the same on every call.

For every sample x[k] of a channel, in order, the filter computes the output
y[k] = C·z + D·x[k] and then advances its states, z <- A·z + B·x[k], for a
single-input single-output system of n states (A n×n, B n×1, C 1×n, D 1×1),
real or complex.

Its conventions are ``scipy.signal.lfilter``'s: samples run along the last
axis by default (``axis=-1``), and zi and zf have X's shape with the time
axis replaced by the n states (a zi may have extents of 1 beside the time
axis, never fewer dimensions). Unlike lfilter, ``filter`` always returns
the pair (Y, zf), and takes everything after X by keyword:
``filter(system, X, 0)``, spelled as
``lfilter(b, a, X, 0)``, is refused rather than read as zi = 0.

The API
-------
filter(system, X, *, zi=None, axis=None, threads=None, kernels=None)
    Filters every channel of X in one call; returns (Y, zf), with or
    without a zi. Also callable as filter(A, B, C, D, X, *, zi=None, ...).
lfilter(b, a, x, axis=-1, zi=None)
    ``scipy.signal.lfilter``'s call: a transfer function, y (and zf with zi)
    of lfilter's shapes, dtypes and states.
sosfilt(sos, x, axis=-1, zi=None)
    ``scipy.signal.sosfilt``'s call: second-order sections run one after
    another, with sosfilt's states.
filtfilt(b, a, x, axis=-1, padtype='odd', padlen=None, method='pad', irlen=None)
    ``scipy.signal.filtfilt``'s call: forward and backward through lfilter,
    SciPy's result to the bit.
sosfiltfilt(sos, x, axis=-1, padtype='odd', padlen=None)
    ``scipy.signal.sosfiltfilt``'s call, the same through sosfilt.
lfilter_zi(b, a)
sosfilt_zi(sos)
lfiltic(b, a, y, x=None)
    SciPy's own functions for lfilter's and sosfilt's states.
steady_state_zi(system, x0=1.0, *, axis=-1)
    The states that a constant input x0 holds still, for every channel or
    one set per channel; a cascade of sections section by section.
ss_from_sos(sos)
    Second-order sections as one block-triangular state-space system, as
    accurate as ``scipy.signal.sosfilt``.
StreamFilter(system, *, zi=None, axis=-1, complex=None)
    Filters a signal block by block, carrying the states from block to block;
    a system (b, a) or an sos array streams as lfilter or sosfilt.
dask_filter(system, X, *, zi=None, axis=None, threads=None, kernels=None)
    Filters a Dask array, on any scheduler; returns (Y, zf) as Dask arrays.
PilquayError
    An error report of the module (a ValueError), with the module's
    ``identifier`` and ``message`` and a ``hint`` naming the sizes involved.
module_version()
    The two numbers that the module's version query reports.

A system is the tuple (A, B, C, D) or (A, B, C, D, dt), or a discrete
``scipy.signal`` system (``dlti``, ``StateSpace``, ``TransferFunction``,
``ZerosPolesGain`` made with ``dt``; these two take no zi, as their states
would be those of the sections they run as, not lfilter's). **A 4-tuple is
(A, B, C, D), not dlsim's (zeros, poles, gain, dt)**; one that dlsim would
read otherwise is refused. ``python3 -m pilquay.stream`` streams a large
``.npy`` file.

Examples
--------
The result is always the pair (Y, zf):

>>> import numpy as np, pilquay
>>> y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), np.array([1.0, 0, 0, 2, -1]), zi=[1.0])
>>> y
array([3.    , 1.5   , 0.75  , 4.375 , 0.1875])
>>> zf
array([0.09375])
"""
from .stream import _signals  # noqa: F401 - first: the stream command's signals
from ._version import __version__
from ._core import filter, steady_state_zi
from ._errors import PilquayError
from ._scipy_calls import lfilter, sosfilt
from ._scipy_states import lfilter_zi, lfiltic, sosfilt_zi
from ._zero_phase import filtfilt, sosfiltfilt
from ._dask import dask_filter
from ._stream_filter import StreamFilter
from ._systems import ss_from_sos


def module_version() -> tuple:
    """The two numbers that the module's version query reports."""
    from ._host import host
    return host().version()


__all__ = ["PilquayError", "StreamFilter", "__version__", "dask_filter", "filter", "filtfilt",
           "lfilter", "lfilter_zi", "lfiltic", "module_version", "sosfilt", "sosfilt_zi",
           "sosfiltfilt", "ss_from_sos", "steady_state_zi"]
