"""pilquay from numpy: the state-space filter module, called through the
project's own host with ctypes.

    >>> import numpy as np, pilquay
    >>> y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, np.array([1.0, 0, 0, 2, -1]), zi=[1.0])

``filter`` runs one call; ``StreamFilter`` filters a signal block by block
with carried states; ``dask_filter`` filters a Dask array on any scheduler;
``python3 -m pilquay.stream`` streams a large ``.npy`` file.
"""
from ._version import __version__
from ._core import filter
from ._errors import PilquayError
from ._dask import dask_filter
from ._stream import StreamFilter


def module_version():
    """The two numbers that the module's version query reports."""
    from ._host import host
    return host().version()


__all__ = ["PilquayError", "StreamFilter", "dask_filter", "filter", "module_version"]
