"""Filtering a Dask array: channel chunks in parallel, sample chunks chained
through the carried states."""
from __future__ import annotations

import itertools
import operator
from typing import Any, Optional, Tuple, overload

import numpy as np
from numpy.typing import ArrayLike

from ._call import run
from ._carried_calls import is_carried
from ._carried_dask import carried_dask_filter
from ._conventions import as_double
from ._core import run_checked, signal_axis, states_for
from ._forms import takes_four_matrices
from ._systems import System, refuse_states_for_transfer_function, system_from, system_operands

#: A ``dask.array.Array``: dask is imported only when dask_filter runs.
DaskArray = Any


class _System:
    """A, B, C and D as one object, so that the task graph holds them once."""

    def __init__(self, operands):
        self.operands = operands


def _filter_chunk(system, x, z, opts):
    """One chunk from the states z (rows x the chunk's channel axes); the
    final states come back in z's shape, whatever the path."""
    y, zf = run(system.operands, as_double(x, "X"), z, **opts)
    return y, zf.reshape(z.shape, order="F")


@overload
def dask_filter(system: System, X: ArrayLike, *, zi: Optional[ArrayLike] = None,
                axis: Optional[int] = None, threads: Optional[int] = None,
                kernels: Optional[str] = None) -> Tuple[DaskArray, DaskArray]: ...


@overload
def dask_filter(A: ArrayLike, B: ArrayLike, C: ArrayLike, D: ArrayLike, X: ArrayLike, *,
                zi: Optional[ArrayLike] = None, axis: Optional[int] = None,
                threads: Optional[int] = None, kernels: Optional[str] = None
                ) -> Tuple[DaskArray, DaskArray]: ...


@takes_four_matrices
def dask_filter(system: System, X: ArrayLike, *, zi: Optional[ArrayLike] = None,
                axis: Optional[int] = None, threads: Optional[int] = None,
                kernels: Optional[str] = None) -> Tuple[DaskArray, DaskArray]:
    """Filters a Dask array and returns (Y, zf) as Dask arrays, equal bit for
    bit to the results of ``filter`` on the computed array.

    Call it as ``dask_filter(system, X, zi=None, axis=-1)`` or as
    ``dask_filter(A, B, C, D, X, zi=None, axis=-1)``, with the arguments of
    ``filter``, those after X by name only; samples run along the last axis
    by default. Every chunk of X is filtered from the states that the chunk
    before it along the time axis left, so the sample chunks of a channel run
    one after another, while chunks of different channels are independent
    and run in parallel on whatever scheduler computes the result (a
    distributed cluster included). Each channel thus goes through exactly the
    recursion of one in-memory ``filter`` call.

    Parameters
    ----------
    system : tuple (A, B, C, D) or scipy.signal system
        As for ``filter``; or lfilter's ``(b, a)`` or sosfilt's sections,
        as for ``StreamFilter``: zi and zf then in lfilter's or sosfilt's
        layout, the chunks one ``lfilter`` or ``sosfilt`` call's bits.
    X : dask.array.Array or array_like
        The signal: samples along ``axis``, every index of the other axes one
        channel (a 1-d X is one channel), in any chunks.
    zi : array_like, optional, keyword only
        Initial states, as for ``filter`` (X's number of dimensions, n along
        the time axis, every other extent X's or 1), in memory.
    axis : int, optional, keyword only
        X's time axis; the last (-1) by default (None), with ``filter``'s
        refusal of a scipy.signal system on an X of one sample along it.
    threads, kernels : optional, keyword only
        Passed to every host call when given.

    Returns
    -------
    Y : dask.array.Array
        The output, with X's shape and chunks.
    zf : dask.array.Array
        The final states, with the shape and dtype that ``filter`` gives zf:
        X's shape with the time axis replaced by n.

    Raises
    ------
    PilquayError
        At once, not at compute time, when the module refuses the shapes:
        they are checked by the module on a signal without samples.
    TypeError, ValueError, numpy.AxisError
        As for ``filter``.

    See Also
    --------
    filter : the same in memory.
    scipy.signal.lfilter, scipy.signal.sosfilt, scipy.signal.dlsim : the
        conventions and recursions of other system forms.

    Notes
    -----
    The recursion and its operation order are ``filter``'s, so the results
    are its bits whatever the chunks and the scheduler.

    Examples
    --------
    >>> import dask.array as da, numpy as np, pilquay
    >>> X = da.from_array(np.array([1.0, 0.0, 0.0, 0.0]), chunks=2)
    >>> Y, zf = pilquay.dask_filter((0.5, 1.0, 1.0, 2.0), X, zi=[1.0])
    >>> Y.compute()
    array([3.   , 1.5  , 0.75 , 0.375])
    >>> zf.compute()
    array([0.1875])
    """
    import dask.array as da
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    if is_carried(system):
        return carried_dask_filter(system, X, zi, axis)
    if zi is not None:
        refuse_states_for_transfer_function(system, "a zi")
    operands = system_operands(*system_from(system))
    opts = {"threads": threads, "kernels": kernels}
    X_in = da.asarray(X)
    given, axis = axis, signal_axis(axis, X_in.shape, system)
    system = operands
    X = X_in.reshape((1,)) if X_in.ndim == 0 else da.moveaxis(X_in, axis, 0)
    rest = X.shape[1:]
    x_dtype = as_double(np.zeros(0, dtype=X.dtype), "X").dtype
    # The states (n, *rest), the time axis first as X's.
    zc = states_for(system, zi, X_in.shape, axis, given)
    # The module's own checks, and the results' dtypes, from one call on no
    # samples with the same operands.
    y0, zf0 = run_checked(system, np.zeros((0,) + rest, dtype=x_dtype), zc, **opts)
    states = zc.shape[0]

    token = tokenize(system, X.name, np.ascontiguousarray(zc), opts)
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
    if X_in.ndim == 0:
        return Y.reshape(()), ZF
    return da.moveaxis(Y, 0, axis), da.moveaxis(ZF, 0, axis)
