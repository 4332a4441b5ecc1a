"""pilquay from numpy: a discrete-time state-space filter over every channel
of a signal, bit for bit the same on every call.

For every sample x[k] of a channel, in order, the filter computes the output
y[k] = C·z + D·x[k] and then advances its states, z <- A·z + B·x[k], for a
single-input single-output system of n states (A n×n, B n×1, C 1×n, D 1×1),
real or complex.

The API
-------
filter(system, X, zi=None, axis=0)
    Filters every channel of X in one call; returns (Y, zf). Also callable
    as filter(A, B, C, D, X, zi=None).
steady_state_zi(system, x0=1.0)
    The states that a constant input x0 holds still.
StreamFilter(system, zi=None, complex=False)
    Filters a signal block by block, carrying the states from block to block.
dask_filter(system, X, zi=None, axis=0)
    Filters a Dask array, on any scheduler; returns (Y, zf) as Dask arrays.
PilquayError
    An error report of the module (a ValueError), with the module's
    ``identifier`` and ``message`` and a ``hint`` naming the sizes involved.
module_version()
    The two numbers that the module's version query reports.

A system is the tuple (A, B, C, D) or a discrete ``scipy.signal`` system
(``StateSpace``, ``TransferFunction``, ``ZerosPolesGain`` made with ``dt``).
``python3 -m pilquay.stream`` streams a large ``.npy`` file.

Examples
--------
>>> import numpy as np, pilquay
>>> y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), np.array([1.0, 0, 0, 2, -1]), zi=1.0)
>>> y
array([3.    , 1.5   , 0.75  , 4.375 , 0.1875])
>>> zf
array(0.09375)
"""
from . import _command_signals  # noqa: F401 - first: the command line's signals
from ._version import __version__
from ._core import filter, steady_state_zi
from ._errors import PilquayError
from ._dask import dask_filter
from ._stream import StreamFilter


def module_version() -> tuple:
    """The two numbers that the module's version query reports."""
    from ._host import host
    return host().version()


__all__ = ["PilquayError", "StreamFilter", "__version__", "dask_filter", "filter",
           "module_version", "steady_state_zi"]
