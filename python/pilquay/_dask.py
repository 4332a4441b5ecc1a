"""Filtering a Dask array: channel chunks in parallel, sample chunks chained
through the carried states."""
import operator

import numpy as np

from ._call import run
from ._core import as_double, system_operands


class _System:
    """A, B, C and D as one object, so that the task graph holds them once."""

    def __init__(self, operands):
        self.operands = operands


def _filter_chunk(system, x, z):
    return run(system.operands, as_double(x, "X"), z)


def dask_filter(A, B, C, D, X, zi=None):
    """Filters a Dask array X (samples x channels) and returns (Y, zf) as Dask
    arrays: Y with X's shape and chunks, zf (n x channels) with X's channel
    chunks.

    Every chunk of a column of chunks is filtered from the states that the
    chunk above it left, so the sample chunks of a channel run one after
    another, while the columns of chunks are independent and run in parallel
    on whatever scheduler computes the result (a distributed cluster
    included). Each channel thus goes through exactly the recursion of one
    in-memory ``filter`` call, and the results are equal to it bit for bit.
    The shapes are checked by the module at once, on an empty signal, so a
    wrong shape raises PilquayError here and not at compute time."""
    import dask.array as da
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    X = da.asarray(X)
    if X.ndim != 2:
        raise ValueError("pilquay: dask_filter takes X as samples x channels")
    system = system_operands(A, B, C, D)
    n, channels = system[0].shape[0], X.shape[1]
    x_dtype = as_double(np.zeros(0, dtype=X.dtype), "X").dtype
    z = np.zeros((n, channels)) if zi is None else as_double(zi, "zi")
    # The module's own checks, and the dtypes of the results, from one call
    # on no samples with the same operands.
    y0, zf0 = run(system, np.zeros((0, channels), dtype=x_dtype), z)
    z = z.reshape(n, channels) if z.size == n * channels else z
    token = tokenize(system, X, z)
    run_name, state_name = "pilquay-run-" + token, "pilquay-state-" + token
    y_name, zf_name, zi_name = "pilquay-y-" + token, "pilquay-zf-" + token, "pilquay-zi-" + token
    sys_key = "pilquay-system-" + token
    layer = {sys_key: _System(system)}
    zf_layer = {}
    column = 0
    for j, width in enumerate(X.chunks[1]):
        state = (zi_name, j)
        layer[state] = np.ascontiguousarray(z[:, column:column + width])
        column += width
        for i in range(len(X.chunks[0])):
            layer[(run_name, i, j)] = (_filter_chunk, sys_key, (X.name, i, j), state)
            layer[(y_name, i, j)] = (operator.getitem, (run_name, i, j), 0)
            layer[(state_name, i, j)] = (operator.getitem, (run_name, i, j), 1)
            state = (state_name, i, j)
        zf_layer[(zf_name, 0, j)] = (np.asarray, state)
    graph = HighLevelGraph.from_collections(y_name, layer, dependencies=[X])
    Y = da.Array(graph, y_name, chunks=X.chunks, dtype=y0.dtype)
    zf_graph = HighLevelGraph.from_collections(zf_name, zf_layer, dependencies=[Y])
    ZF = da.Array(zf_graph, zf_name, chunks=((n,), X.chunks[1]), dtype=zf0.dtype)
    return Y, ZF
