"""dask_filter on a LocalCluster of worker processes: bit for bit the
in-memory call, for several chunkings."""
import dask.array as da
from scipy import signal
import numpy as np
import pytest
from distributed import Client, LocalCluster

import pilquay
from conftest import assert_same_bits, random_system


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=40)
    with cluster, Client(cluster) as c:
        yield c


CHUNKINGS = {
    "one chunk": ((50,), (5,)),
    "rows of one": ((1,) * 50, (2, 3)),
    "uneven with empty": ((0, 7, 0, 30, 13, 0), (1, 0, 4)),
}


@pytest.mark.parametrize("chunks", CHUNKINGS)
@pytest.mark.parametrize("kind", ["real", "complex state", "all complex"])
def test_cluster_matches_in_memory_call(client, rng, chunks, kind):
    A, B, C, D = random_system(rng, 3, kind == "all complex")
    X = rng.standard_normal((50, 5)) + (1j * rng.standard_normal((50, 5)) if kind == "all complex" else 0)
    zi = rng.standard_normal((3, 5)) + (1j if kind != "real" else 0)
    Y, zf = pilquay.filter(A, B, C, D, X, zi=zi, axis=0)
    Yd, zfd = pilquay.dask_filter(A, B, C, D, da.from_array(X, chunks=CHUNKINGS[chunks]), zi=zi, axis=0)
    Yc, zfc = client.compute([Yd, zfd], sync=True)
    assert_same_bits(np.asarray(Yc), Y)
    assert_same_bits(np.asarray(zfc), zf)


def test_default_states_and_converted_dtype(client, rng):
    A, B, C, D = random_system(rng, 2)
    X = rng.integers(-5, 5, size=(20, 4)).astype(np.int32)
    Y, zf = pilquay.filter(A, B, C, D, X, axis=0)
    Yd, zfd = pilquay.dask_filter(A, B, C, D, da.from_array(X, chunks=(6, 3)), axis=0)
    assert Yd.dtype == np.float64
    Yc, zfc = client.compute([Yd, zfd], sync=True)
    assert_same_bits(Yc, Y)
    assert_same_bits(zfc, zf)


def test_wrong_shapes_raise_before_compute(rng):
    A, B, C, D = random_system(rng, 2)
    X = da.zeros((10, 3), chunks=(5, 1))
    with pytest.raises(ValueError, match=r"zi has shape \(2, 2\).*\(2, 3\)"):
        pilquay.dask_filter(A, B, C, D, X, zi=np.zeros((2, 2)), axis=0)
    with pytest.raises(pilquay.PilquayError, match="A and B must have the same number of rows."):
        pilquay.dask_filter(A, np.ones((3, 1)), C, D, X, axis=0)


def _forms(rng):
    A, B, C, D = random_system(rng, 2)
    Ac, Bc, Cc, Dc = random_system(rng, 2, True)
    x1 = rng.standard_normal(30)
    x3 = rng.standard_normal((30, 2, 3))
    return {
        # name: (filter's arguments, dask chunks of X, dask_filter's keywords)
        "1-d X": (((A, B, C, D), x1), (7,), {}),
        "1-d X, four matrices": ((A, B, C, D, x1), (7,), {}),
        "StateSpace, n x 1 zi": ((signal.StateSpace(A, B, C, D, dt=1),
                                  rng.standard_normal((30, 5))),
                                 (11, 2), {"zi": np.array([[1.0], [-2.0]])}),
        "one zi for every channel": (((A, B, C, D), rng.standard_normal((30, 5))), (11, 2),
                                     {"zi": np.array([[0.5], [-1.0]])}),
        "N-d, full zi": (((A, B, C, D), x3), (9, 1, 2), {"zi": rng.standard_normal((2, 2, 3))}),
        "N-d, complex": (((Ac, Bc, Cc, Dc), x3), (9, 1, 2), {"zi": np.ones((2, 1, 1))}),
        "axis 1": (((A, B, C, D), rng.standard_normal((4, 30))), (3, 8), {"axis": 1}),
        "axis -1, N-d": (((A, B, C, D), rng.standard_normal((2, 3, 30))), (1, 2, 8), {"axis": -1}),
        "default axis, zi as lfilter's": (((A, B, C, D), rng.standard_normal((3, 30))), (2, 8),
                                          {"axis": -1, "zi": rng.standard_normal((3, 2))}),
        "no channels": (((A, B, C, D), np.zeros((30, 0))), (7, 1), {}),
    }


FORMS = ["1-d X", "1-d X, four matrices", "StateSpace, n x 1 zi", "one zi for every channel", "N-d, full zi",
         "N-d, complex", "axis 1", "axis -1, N-d", "default axis, zi as lfilter's", "no channels"]


@pytest.mark.parametrize("name", FORMS)
def test_every_form_of_filter_matches_it(client, rng, name):
    """What filter accepts, dask_filter accepts: 1-d and N-d X, both system
    forms, one zi for every channel, a time axis; the results have filter's
    shapes and bits."""
    args, chunks, kw = _forms(rng)[name]
    *system, X = args
    kw = {"axis": 0, **kw}
    Y, zf = pilquay.filter(*system, X, **kw)
    Yd, zfd = pilquay.dask_filter(*system, da.from_array(X, chunks=chunks), **kw)
    assert (Yd.shape, zfd.shape, Yd.dtype, zfd.dtype) == (Y.shape, zf.shape, Y.dtype, zf.dtype)
    Yc, zfc = client.compute([Yd, zfd], sync=True)
    assert_same_bits(np.asarray(Yc), Y)
    assert_same_bits(np.asarray(zfc), zf)
