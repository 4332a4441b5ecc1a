"""StreamFilter and dask_filter of lfilter's (b, a) and sosfilt's sections:
any cut of the signal gives the bits of one scipy.signal call, its y and zf,
for recursions, FIR filters and cascades, every dtype, along any axis."""
import numpy as np
import pytest
from scipy import signal

import pilquay
from conftest import assert_same_bits

SYSTEMS = {
    "butter(3)": signal.butter(3, 0.2),
    "a0 != 1, len(b) != len(a)": (np.array([0.5, 0.2]), np.array([2.0, -0.6, 0.1])),
    "FIR 7 taps": (signal.firwin(7, 0.3), np.array([1.0])),
    "FIR a0 != 1": (np.array([0.3, -1.0, 0.7, 0.25]), np.array([2.0])),
    "gain": (np.array([2.0]), np.array([1.0])),
    "band(4) sections": signal.butter(4, [0.1, 0.3], btype="band", output="sos"),
}
LAYOUTS = [((60,), -1), ((3, 60), -1), ((60, 2), 0), ((2, 60, 2), 1)]


def _one_call(system, x, axis, zi):
    """SciPy's one call: (y, zf), zf None without zi."""
    if isinstance(system, np.ndarray):
        out = signal.sosfilt(system, x, axis, zi)
    else:
        out = signal.lfilter(*system, x, axis, zi)
    return out if zi is not None else (out, None)


def _states(rng, system, shape, axis, dtype):
    full = list(shape)
    if isinstance(system, np.ndarray):
        full[axis] = 2
        full = [len(system)] + full
    else:
        full[axis] = max(len(system[0]), len(system[1])) - 1
    return rng.standard_normal(full).astype(dtype)


def _cast(system, dtype):
    if dtype in ("float32", "complex64"):
        return system.astype(np.float32) if isinstance(system, np.ndarray) else \
            tuple(np.asarray(c, np.float32) for c in system)
    return system


def _cuts(rng, rows):
    """Block boundaries: samples one by one, random cuts with empty blocks."""
    inner = sorted(rng.integers(0, rows + 1, size=5))
    return [list(range(rows + 1)), [0, 0] + inner + [inner[-1], rows]]


@pytest.mark.parametrize("dtype", ["float32", "float64", "complex64", "complex128"])
@pytest.mark.parametrize("name", SYSTEMS)
def test_stream_cut_anywhere_is_one_call(name, dtype, rng):
    system = _cast(SYSTEMS[name], dtype)
    for shape, axis in LAYOUTS:
        x = rng.standard_normal(shape).astype(dtype)
        if dtype.startswith("complex"):
            x += 1j * rng.standard_normal(shape).astype(dtype)
        for zi in (None, _states(rng, system, shape, axis, dtype)):
            y, zf = _one_call(system, x, axis, zi)
            for bounds in _cuts(rng, shape[axis]):
                stream = pilquay.StreamFilter(system, zi=zi, axis=axis)
                parts = [stream.process(np.take(x, range(p, q), axis=axis))
                         for p, q in zip(bounds[:-1], bounds[1:])]
                assert_same_bits(np.concatenate(parts, axis=axis), y)
                if zf is not None:
                    assert_same_bits(stream.zf, zf)
                assert stream.rows == shape[axis]


@pytest.mark.parametrize("name", ["butter(3)", "FIR 7 taps", "band(4) sections"])
def test_stream_of_non_finite_samples_and_broadcast_zi_is_one_call(name):
    """A NaN or infinity leaves an FIR filter's output after len(b)
    samples, as in one call; a zi broadcast along the channels is lfilter's."""
    system = SYSTEMS[name]
    x = np.zeros((2, 40))
    x[0, 5], x[1, 20], x[1, 21] = np.nan, np.inf, -0.0
    sections = isinstance(system, np.ndarray)
    zi = np.ones((len(system), 2, 2)) if sections else np.ones((1, len(system[0]) - 1))
    y, zf = _one_call(system, x, -1, zi)
    stream = pilquay.StreamFilter(system, zi=zi)
    parts = [stream.process(x[:, :7]), stream.process(x[:, 7:21]), stream.process(x[:, 21:])]
    assert_same_bits(np.concatenate(parts, axis=-1), y)
    assert_same_bits(stream.zf, zf)


def test_stream_state_shape_dtype_and_reset():
    b, a = SYSTEMS["butter(3)"]
    stream = pilquay.StreamFilter((b, a), zi=np.zeros(3))
    with pytest.raises(ValueError, match="zi"):
        stream.process(np.ones((2, 5)))     # lfilter's zi has x's dimensions
    assert stream.rows == 0
    stream.reset()
    y = stream.process(np.ones(5, np.float32))
    assert y.dtype == np.float64 and repr(stream) == "<StreamFilter of lfilter's (b, a) of 3 states, axis -1: 5 samples in float64 so far>"
    with pytest.raises(ValueError, match="complex=True"):
        stream.process(np.ones(3, complex))  # earlier samples ran in float64
    assert stream.rows == 5
    narrow = pilquay.StreamFilter(tuple(np.float32(c) for c in (b, a)))
    assert narrow.process(np.ones(4, np.float32)).dtype == np.float32
    with pytest.raises(ValueError, match="float64"):
        narrow.process(np.ones(4))
    x = np.concatenate([np.ones(4), np.ones(4) * 1j])
    cplx = pilquay.StreamFilter((b, a), complex=True)
    assert_same_bits(np.concatenate([cplx.process(x[:4].real), cplx.process(x[4:])]),
                     signal.lfilter(b, a, x))


@pytest.mark.parametrize("name", ["butter(3)", "FIR 7 taps", "band(4) sections"])
@pytest.mark.parametrize("shape,axis,chunks", [((60,), -1, 7), ((3, 60), -1, (2, 13)),
                                               ((60, 4), 0, (5, 3)), ((2, 60, 3), 1, (1, 4, 2))])
def test_dask_chunks_are_one_call(name, shape, axis, chunks, rng):
    da = pytest.importorskip("dask.array")
    system = SYSTEMS[name]
    x = rng.standard_normal(shape)
    zi = _states(rng, system, shape, axis, "float64")
    y, zf = _one_call(system, x, axis, zi)
    Y, ZF = pilquay.dask_filter(system, da.from_array(x, chunks=chunks), zi=zi, axis=axis)
    assert_same_bits(Y.compute(), y)
    assert_same_bits(ZF.compute(), zf)
    Y, ZF = pilquay.dask_filter(system, da.from_array(x, chunks=chunks), axis=axis)
    assert_same_bits(Y.compute(), _one_call(system, x, axis, None)[0])
    assert ZF.shape == zf.shape
