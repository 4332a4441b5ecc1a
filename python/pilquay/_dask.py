"""Filtering a Dask array: channel chunks in parallel, sample chunks chained
through the carried states."""
from __future__ import annotations

import inspect
import itertools
import operator

import numpy as np

from ._call import run
from ._core import (_NEW, _OLD, as_double, bind_forms, channels_of, check_axis,
                    initial_states, run_checked, system_operands)


class _System:
    """A, B, C and D as one object, so that the task graph holds them once."""

    def __init__(self, operands):
        self.operands = operands


def _filter_chunk(system, x, z, opts):
    """One chunk from the states z (rows x the chunk's channel axes); the
    final states come back in z's shape, whatever the path."""
    y, zf = run(system.operands, as_double(x, "X"), z, **opts)
    return y, zf.reshape(z.shape, order="F")


def _reshape_f(a, shape):
    """A Dask array reshaped in column-major order, as the module counts
    channels: reversing the axes turns it into a row-major reshape."""
    if a.shape == tuple(shape):
        return a
    return a.T.reshape(tuple(shape)[::-1]).T


def dask_filter(*args, **kwargs):
    """Filters a Dask array and returns (Y, zf) as Dask arrays, equal bit for
    bit to the results of ``filter`` on the computed array.

    Call it as ``dask_filter(system, X, zi=None, axis=0)`` or as
    ``dask_filter(A, B, C, D, X, zi=None, axis=0)``, with the arguments of
    ``filter``. Every chunk of X is filtered from the states that the chunk
    before it along the time axis left, so the sample chunks of a channel run
    one after another, while chunks of different channels are independent
    and run in parallel on whatever scheduler computes the result (a
    distributed cluster included). Each channel thus goes through exactly the
    recursion of one in-memory ``filter`` call.

    Parameters
    ----------
    system : tuple (A, B, C, D) or scipy.signal system
        As for ``filter``.
    X : dask.array.Array or array_like
        The signal: samples along ``axis``, every index of the other axes one
        channel (a 1-d X is one channel), in any chunks.
    zi : array_like, optional
        Initial states, as for ``filter``, in memory.
    axis : int, optional
        X's time axis (default 0).
    threads, kernels : optional, keyword only
        Passed to every host call when given.

    Returns
    -------
    Y : dask.array.Array
        The output, with X's shape and chunks.
    zf : dask.array.Array
        The final states, with the shape and dtype that ``filter`` gives zf.

    Raises
    ------
    PilquayError
        At once, not at compute time, when the module refuses the shapes:
        they are checked by the module on a signal without samples.
    TypeError, ValueError
        As for ``filter``.

    Examples
    --------
    >>> import dask.array as da, numpy as np, pilquay
    >>> X = da.from_array(np.array([1.0, 0.0, 0.0, 0.0]), chunks=2)
    >>> Y, zf = pilquay.dask_filter((0.5, 1.0, 1.0, 2.0), X, zi=1.0)
    >>> Y.compute()
    array([3.   , 1.5  , 0.75 , 0.375])
    >>> zf.compute()
    array(0.1875)
    """
    import dask.array as da
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    system, a = bind_forms(_NEW, _OLD, args, kwargs)
    system = system_operands(*system)
    opts = {"threads": a["threads"], "kernels": a["kernels"]}
    X_in = da.asarray(a["X"])
    axis = a["axis"]
    check_axis(axis, X_in.ndim)
    X = X_in.reshape((1,)) if X_in.ndim == 0 else da.moveaxis(X_in, axis, 0)
    rest = X.shape[1:]
    channels = channels_of(X)
    x_dtype = as_double(np.zeros(0, dtype=X.dtype), "X").dtype
    z = initial_states(system, a["zi"], channels)
    # The module's own checks, and the results' dtypes and zf's shape, from
    # one call on no samples with the same operands.
    y0, zf0 = run_checked(system, np.zeros((0,) + rest, dtype=x_dtype), z, **opts)
    states = z.shape[0] if z.ndim else 1
    zc = z.reshape((states,) + rest, order="F")

    token = tokenize(system, X.name, z, opts)
    run_name, state_name = "pilquay-run-" + token, "pilquay-state-" + token
    y_name, zf_name, zi_name = "pilquay-y-" + token, "pilquay-zf-" + token, "pilquay-zi-" + token
    sys_key = "pilquay-system-" + token
    layer = {sys_key: _System(system)}
    zf_layer = {}
    starts = [np.cumsum((0,) + c[:-1]) for c in X.chunks[1:]]
    for J in itertools.product(*(range(len(c)) for c in X.chunks[1:])):
        where = tuple(slice(s[j], s[j] + c[j]) for s, c, j in zip(starts, X.chunks[1:], J))
        state = (zi_name,) + J
        layer[state] = np.ascontiguousarray(zc[(slice(None),) + where])
        for i in range(len(X.chunks[0])):
            key = (i,) + J
            layer[(run_name,) + key] = (_filter_chunk, sys_key, (X.name,) + key, state, opts)
            layer[(y_name,) + key] = (operator.getitem, (run_name,) + key, 0)
            layer[(state_name,) + key] = (operator.getitem, (run_name,) + key, 1)
            state = (state_name,) + key
        zf_layer[(zf_name, 0) + J] = (np.asarray, state)
    graph = HighLevelGraph.from_collections(y_name, layer, dependencies=[X])
    Y = da.Array(graph, y_name, chunks=X.chunks, dtype=y0.dtype)
    zf_graph = HighLevelGraph.from_collections(zf_name, zf_layer, dependencies=[Y])
    ZF = da.Array(zf_graph, zf_name, chunks=((states,),) + X.chunks[1:], dtype=zf0.dtype)
    Y = Y.reshape(()) if X_in.ndim == 0 else da.moveaxis(Y, 0, axis)
    return Y, _reshape_f(ZF, zf0.shape)


dask_filter.__signature__ = inspect.Signature(
    list(_NEW.parameters.values()), return_annotation="Tuple[dask.array.Array, dask.array.Array]")
