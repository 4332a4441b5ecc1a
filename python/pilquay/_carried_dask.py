"""dask_filter for lfilter's (b, a) and sosfilt's sections: the chunks of a
channel run in order, each from the carry (_carried_calls) that the one
before it left; chunks of other channels in parallel."""
from __future__ import annotations

import itertools
import operator

import numpy as np

from ._carried_calls import carried_kind
from ._conventions import time_axis


def _step(kind, x, carry, axis, dtype):
    if x.shape[axis] == 0:
        return np.zeros(x.shape, dtype), carry
    return kind.step(carry, x, axis)


def carried_dask_filter(system, X, zi, axis):
    """(Y, zf) as Dask arrays: the bits of one lfilter or sosfilt call over
    the computed X, zf lfilter's (or sosfilt's) full layout."""
    import dask.array as da
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    kind = carried_kind(system)
    X = da.asarray(X)
    if X.ndim == 0:
        raise ValueError("pilquay: x must be at least 1-D")
    axis = time_axis(axis, X.ndim)
    zi = None if zi is None else np.asarray(zi)
    dtype = kind.dtype(np.zeros(0, X.dtype), zi)
    start = kind.start(zi, X.shape, axis, dtype)
    zf_shape = kind.zf_shape(X.shape, axis)
    lead = len(zf_shape) - X.ndim   # the sections' axis of sosfilt's zf

    token = tokenize(system if not isinstance(system, tuple) else tuple(map(np.asarray, system)),
                     X.name, zi, axis)
    run_name, carry_name = "pilquay-carried-run-" + token, "pilquay-carried-" + token
    y_name, zf_name, kind_key = "pilquay-carried-y-" + token, "pilquay-carried-zf-" + token, \
        "pilquay-carried-kind-" + token
    layer, zf_layer = {kind_key: kind}, {}
    others = [d for d in range(X.ndim) if d != axis]
    bounds = {d: np.cumsum((0,) + X.chunks[d]) for d in others}
    for J in itertools.product(*(range(len(X.chunks[d])) for d in others)):
        where = [slice(None)] * X.ndim
        for d, j in zip(others, J):
            where[d] = slice(bounds[d][j], bounds[d][j + 1])
        carry = (carry_name, "start") + J
        layer[carry] = kind.part(start, tuple(where))
        for i in range(len(X.chunks[axis])):
            index = list(J)
            index.insert(axis, i)
            key = tuple(index)
            layer[(run_name,) + key] = (_step, kind_key, (X.name,) + key, carry, axis, dtype)
            layer[(y_name,) + key] = (operator.getitem, (run_name,) + key, 0)
            layer[(carry_name,) + key] = (operator.getitem, (run_name,) + key, 1)
            carry = (carry_name,) + key
        index = list(J)
        index.insert(axis, 0)
        zf_layer[(zf_name,) + (0,) * lead + tuple(index)] = (kind.final, carry, axis)
    graph = HighLevelGraph.from_collections(y_name, layer, dependencies=[X])
    Y = da.Array(graph, y_name, chunks=X.chunks, dtype=dtype)
    zf_chunks = list(X.chunks)
    zf_chunks[axis] = (zf_shape[lead + axis],)
    zf_chunks = [(s,) for s in zf_shape[:lead]] + zf_chunks
    zf_graph = HighLevelGraph.from_collections(zf_name, zf_layer, dependencies=[Y])
    return Y, da.Array(zf_graph, zf_name, chunks=tuple(zf_chunks), dtype=dtype)
