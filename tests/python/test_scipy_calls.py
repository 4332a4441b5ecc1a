"""pilquay.lfilter and pilquay.sosfilt against scipy.signal's own calls:
return values, shapes, dtypes, states and refusals as scipy's; values as
scipy's to rounding; chunks and threads bit for bit as one call; the
sections bit for bit the sections run one by one through the module."""
import numpy as np
import pytest
from scipy import signal

import pilquay
from conftest import assert_same_bits

CALLS = {
    "lfilter": (pilquay.lfilter, signal.lfilter),
    "sosfilt": (pilquay.sosfilt, signal.sosfilt),
}

# (shape, axis): every axis of X of one to three dimensions.
LAYOUTS = [((30,), -1), ((3, 30), -1), ((30, 3), 0), ((2, 3, 30), 2), ((2, 30, 3), 1),
           ((30, 2, 3), 0)]

# x's dtype: the coefficients' and zi's dtype with it.
DTYPES = {
    "float32": (np.float32, np.float32),
    "float64": (np.float64, np.float64),
    "complex64": (np.complex64, np.float32),
    "complex128": (np.complex128, np.complex128),   # complex coefficients too
    "int": (np.int64, np.float64),
}


def _coefficients(call, coef_type):
    if call == "lfilter":
        c = signal.butter(3, 0.3)
    else:
        c = (signal.butter(4, [0.1, 0.4], btype="band", output="sos"),)
    if coef_type is np.complex128:
        # A complex filter: the numerators turned; sosfilt's a0 stays 1.
        c = tuple(np.array(v, dtype=complex) for v in c)
        if call == "lfilter":
            c = (c[0] * (1 + 0.5j), c[1])
        else:
            c[0][:, :3] *= 1 + 0.5j
    return tuple(np.asarray(v).astype(coef_type) for v in c)


def _states_shape(call, coefficients, shape, axis):
    full = list(shape)
    if call == "lfilter":
        b, a = coefficients
        full[axis] = max(len(a), len(b)) - 1
        return tuple(full)
    full[axis] = 2
    return (len(coefficients[0]),) + tuple(full)


def _draw(rng, shape, dtype):
    v = rng.standard_normal(shape) * 4
    if np.dtype(dtype).kind == "c":
        v = v + 1j * rng.standard_normal(shape)
    return v.astype(dtype)


def _widened(v):
    v = np.asarray(v)
    return v.astype(np.complex128 if v.dtype.kind == "c" else np.float64)


def _close(ours, reference, dtype):
    """Within 1e-13 of the double result, plus one rounding to dtype."""
    scale = np.abs(reference).max() if reference.size else 0.0
    single = 2.0 ** -24 if np.dtype(dtype) in (np.float32, np.complex64) else 0.0
    err = np.abs(_widened(ours) - reference)
    assert np.all(err <= 1e-13 * scale + single * np.abs(reference)), err.max()


@pytest.mark.parametrize("zi_form", ["absent", "full", "broadcast"])
@pytest.mark.parametrize("kind", DTYPES)
@pytest.mark.parametrize("shape, axis", LAYOUTS)
@pytest.mark.parametrize("call", CALLS)
def test_conventions_are_scipys(call, shape, axis, kind, zi_form, rng):
    ours, theirs = CALLS[call]
    x_type, coef_type = DTYPES[kind]
    coefficients = _coefficients(call, coef_type)
    x = (rng.integers(-5, 6, shape) if kind == "int" else _draw(rng, shape, x_type)).astype(x_type)
    kwargs = {"axis": axis}
    if zi_form != "absent":
        full = _states_shape(call, coefficients, shape, axis)
        if zi_form == "broadcast":
            # Every extent but the states' (and the sections') taken as 1.
            keep = {axis % len(shape) + (call == "sosfilt")} | ({0} if call == "sosfilt" else set())
            full = tuple(e if k in keep else 1 for k, e in enumerate(full))
        zi = rng.integers(-3, 4, full) if kind == "int" else _draw(rng, full, x_type)
        kwargs["zi"] = zi.astype(x_type)
    try:
        expected = theirs(*coefficients, x, **kwargs)
    except ValueError as e:
        # sosfilt takes zi only in its full shape.
        assert call == "sosfilt" and zi_form == "broadcast", e
        with pytest.raises(type(e)):
            ours(*coefficients, x, **kwargs)
        return
    got = ours(*coefficients, x, **kwargs)
    assert type(got) is type(expected)
    got = got if isinstance(got, tuple) else (got,)
    expected = expected if isinstance(expected, tuple) else (expected,)
    assert len(got) == len(expected)
    # Values against scipy in double: its float32 and complex64 results are
    # computed in single precision, ours are the double ones rounded once.
    wide = theirs(*map(_widened, coefficients), _widened(x),
                  **{k: (_widened(v) if k == "zi" else v) for k, v in kwargs.items()})
    wide = wide if isinstance(wide, tuple) else (wide,)
    for g, e, w in zip(got, expected, wide):
        assert (g.shape, g.dtype) == (e.shape, e.dtype)
        _close(g, w, g.dtype)


def _design(family, order):
    wn = 0.2
    if family == "butter":
        return signal.butter(order, wn), signal.butter(order, wn, output="sos")
    if family == "cheby1":
        return signal.cheby1(order, 1, wn), signal.cheby1(order, 1, wn, output="sos")
    return signal.ellip(order, 1, 40, wn), signal.ellip(order, 1, 40, wn, output="sos")


@pytest.mark.parametrize("order", range(1, 17))
@pytest.mark.parametrize("family", ["butter", "cheby1", "ellip"])
def test_values_are_scipys(family, order, rng):
    """Within 1e-13 of scipy's, relative to the output's size, where scipy's
    own rounding allows it. A high-order transfer function amplifies every
    rounding by its conditioning, scipy's included; there the values are
    as close to the exact ones (the same call in long double, 11 bits
    finer) as scipy's are, to a factor of 3. From the states that hold the
    first sample still, as lfilter_zi and sosfilt_zi give them."""
    (b, a), sos = _design(family, order)
    x = rng.standard_normal((2, 400))
    L = np.longdouble
    for ours, theirs, coefficients, zi in [
            (pilquay.lfilter, signal.lfilter, (b, a), signal.lfilter_zi(b, a) * x[:, :1]),
            (pilquay.sosfilt, signal.sosfilt, (sos,),
             signal.sosfilt_zi(sos)[:, None, :] * x[None, :, :1])]:
        y, zf = ours(*coefficients, x, zi=zi)
        y0, zf0 = theirs(*coefficients, x, zi=zi)
        exact = theirs(*(c.astype(L) for c in coefficients), x.astype(L), zi=zi.astype(L))[0]
        own = np.abs(y0 - exact).max()
        scale = np.abs(y0).max()
        if own <= 1e-14 * scale:
            assert np.abs(y - y0).max() <= 1e-13 * scale
        assert np.abs(y - exact).max() <= 1e-13 * scale + 3 * own
        assert zf.shape == zf0.shape


@pytest.mark.parametrize("taps", [1, 2, 5, 31])
def test_fir_and_normalisation_are_scipys(taps, rng):
    """a = [1] (and a = [a0], b divided by it), b longer or shorter than a."""
    b = signal.firwin(taps, 0.3) if taps > 1 else np.array([0.7])
    x = rng.standard_normal((3, 200))
    for a in ([1.0], [2.5], [2.0, -0.5], [4.0, 1.0, 0.5, 0.25, 0.1, 0.05]):
        n = max(len(a), len(b)) - 1
        zi = rng.standard_normal((3, n))
        y, zf = pilquay.lfilter(b, a, x, zi=zi)
        y0, zf0 = signal.lfilter(b, a, x, zi=zi)
        scale = np.abs(y0).max()
        assert np.abs(y - y0).max() <= 1e-13 * scale
        assert np.abs(zf - zf0).max(initial=0.0) <= 1e-13 * scale


def test_steady_states_hold_a_constant_input():
    """lfilter_zi's and sosfilt_zi's states mean what they mean in scipy:
    a constant input from them gives the constant output at once."""
    b, a = signal.cheby1(4, 1, 0.2)
    sos = signal.cheby1(4, 1, 0.2, output="sos")
    x = np.full(50, 3.0)
    y, _ = pilquay.lfilter(b, a, x, zi=signal.lfilter_zi(b, a) * 3.0)
    np.testing.assert_allclose(y, np.full(50, 3.0 * b.sum() / a.sum()), rtol=1e-12)
    y, _ = pilquay.sosfilt(sos, x, zi=signal.sosfilt_zi(sos) * 3.0)
    np.testing.assert_allclose(y, np.full(50, 3.0 * b.sum() / a.sum()), rtol=1e-12)


@pytest.mark.parametrize("dtype", [np.float64, np.complex128])
@pytest.mark.parametrize("call", CALLS)
def test_chunks_carried_by_zf_are_one_call(call, dtype, rng):
    ours, _ = CALLS[call]
    coefficients = _coefficients(call, np.float64)
    x = _draw(rng, (3, 1000), dtype)
    zi = _draw(rng, _states_shape(call, coefficients, x.shape, -1), dtype)
    y, zf = ours(*coefficients, x, zi=zi)
    pieces, z = [], zi
    for start, stop in [(0, 1), (1, 1), (1, 7), (7, 500), (500, 1000)]:
        piece, z = ours(*coefficients, x[:, start:stop], zi=z)
        pieces.append(piece)
    assert_same_bits(np.concatenate(pieces, axis=1), y)
    assert_same_bits(z, zf)


def _section(row):
    """Section row's transposed direct form II as the module's system."""
    b0, b1, b2, _, a1, a2 = row
    return ([[-a1, 1.0], [-a2, 0.0]], [[b1 - a1 * b0], [b2 - a2 * b0]], [[1.0, 0.0]], [[b0]])


@pytest.mark.parametrize("x_type, shape, order", [
    # The front's section pipeline: channels in pairs with one left alone,
    # and one by one; over 2^20 samples, so that two threads split them.
    (np.float64, (7, 150000), 6),
    (np.float64, (5, 210000), 12),
    (np.float64, (20000,), 6),         # one channel, the same
    (np.float64, (64, 5000), 1),       # one section: the module
    (np.complex128, (64, 5000), 12),   # complex: the module, section by section
])
def test_sections_are_the_sections_one_by_one(x_type, shape, order, rng):
    """At every thread count, on signals large enough to be split."""
    sos = signal.ellip(order, 1, 60, [0.1, 0.2], btype="band", output="sos")[:order]
    x = _draw(rng, shape, x_type)
    zi = _draw(rng, (len(sos),) + shape[:-1] + (2,), x_type)
    y, finals = x, []
    for row, z in zip(sos, zi):
        y, zf = pilquay.filter(_section(row), y, zi=z, kernels="reference", threads=1)
        finals.append(zf)
    for threads in (1, 2, 3, 7, -1):
        got, zf = pilquay.sosfilt(sos, x, zi=zi, threads=threads)
        assert_same_bits(got, y)
        assert_same_bits(zf, np.stack(finals))


def _transposed_direct_form(b, a):
    n = max(len(a), len(b)) - 1
    b = np.pad(np.asarray(b, float), (0, n + 1 - len(b))) / a[0]
    a = np.pad(np.asarray(a, float), (0, n + 1 - len(a))) / a[0]
    A = np.zeros((n, n))
    A[:, 0] = -a[1:]
    A[np.arange(n - 1), np.arange(1, n)] = 1.0
    return A, (b[1:] - a[1:] * b[0]).reshape(n, 1), np.eye(1, n), b[:1].reshape(1, 1)


def test_lfilter_is_its_direct_form_through_the_module(rng):
    b, a = [0.5, -0.2, 0.1], [2.0, -0.3, 0.2, 0.05]
    x = rng.standard_normal((4, 3000))
    zi = rng.standard_normal((4, 3))
    y, zf = pilquay.filter(_transposed_direct_form(b, a), x, zi=zi, kernels="reference")
    for threads in (1, 3):
        got, got_zf = pilquay.lfilter(b, a, x, zi=zi, threads=threads)
        assert_same_bits(got, y)
        assert_same_bits(got_zf, zf)


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("shape, axis", [((0,), -1), ((3, 0), -1), ((0, 3), -1), ((0, 3), 0)])
def test_empty_signals(call, shape, axis):
    """No samples: y is empty and zf is zi; no channels: both are empty
    (scipy's sosfilt fails on some of these with a reshape error)."""
    ours, _ = CALLS[call]
    coefficients = _coefficients(call, np.float64)
    full = _states_shape(call, coefficients, shape, axis)
    zi = np.arange(float(np.prod(full))).reshape(full) + 1
    y, zf = ours(*coefficients, np.zeros(shape), axis=axis, zi=zi)
    assert y.shape == shape and y.dtype == np.float64
    assert_same_bits(zf, zi if shape[axis] == 0 else zf)
    assert zf.shape == zi.shape
    single = _coefficients(call, np.float32)
    assert ours(*single, np.zeros(shape, np.float32), axis=axis).dtype == np.float32


X = np.arange(8.0)
SOS = signal.butter(2, 0.3, output="sos")
# Calls scipy refuses: ours raise an exception of the class scipy raises.
REFUSED = {
    "x without dimensions": ("lfilter", ([1.0, 1], [1.0], 3.0), {}),
    "axis out of range": ("lfilter", ([1.0], [1.0, 0.5], X), {"axis": 1}),
    "axis out of range (sos)": ("sosfilt", (SOS, X.reshape(2, 4)), {"axis": 2}),
    "axis not an integer": ("lfilter", ([1.0], [1.0, 0.5], X), {"axis": 0.0}),
    "a[0] = 0": ("lfilter", ([1.0, 1], [0.0, 0.5], X), {}),
    "b of two dimensions": ("lfilter", ([[1.0, 1]], [1.0, 0.5], X), {}),
    "zi of another length": ("lfilter", ([1.0, 1], [1.0, 0.5], X), {"zi": [1.0, 2.0]}),
    "zi without dimensions": ("lfilter", ([1.0, 1], [1.0, 0.5], X), {"zi": 1.0}),
    "zi of fewer dimensions": ("lfilter", ([1.0, 1, 1], [1.0, 0.5], X.reshape(2, 4)),
                               {"zi": [1.0, 2.0]}),
    "zi of one extent too few": ("lfilter", ([1.0, 1, 1], [1.0, 0.5], np.zeros((3, 4, 5))),
                                 {"axis": 1, "zi": np.ones((3, 1, 5))}),
    "all integers": ("lfilter", ([1, 1], [1, 2], X.astype(int)), {}),
    "all integers (FIR)": ("lfilter", ([1, 1], [1], X.astype(int)), {}),
    "float16": ("sosfilt", (SOS.astype(np.float16), X.astype(np.float16)), {}),
    "strings": ("lfilter", ([1.0], [1.0, 0.5], ["a", "b"]), {}),
    "sos of three dimensions": ("sosfilt", (SOS[None], X), {}),
    "sos of five columns": ("sosfilt", (SOS[:, :5], X), {}),
    "sos with a0 = 2": ("sosfilt", (SOS * 2, X), {}),
    "sos zi broadcast": ("sosfilt", (SOS, np.zeros((3, 4))), {"zi": np.zeros((1, 1, 2))}),
    "sos without sections": ("sosfilt", (np.zeros((0, 6)), X), {}),
}


@pytest.mark.parametrize("case", REFUSED)
def test_refusals_are_scipys(case):
    call, args, kwargs = REFUSED[case]
    ours, theirs = CALLS[call]
    with pytest.raises(Exception) as scipy_error:
        theirs(*args, **kwargs)
    with pytest.raises(type(scipy_error.value)) as error:
        ours(*args, **kwargs)
    assert str(error.value).startswith("pilquay: ")


@pytest.mark.parametrize("dtype", [np.longdouble, np.clongdouble, object])
@pytest.mark.parametrize("call", CALLS)
def test_wider_and_object_dtypes_are_refused(call, dtype):
    """scipy filters these in their own type; pilquay computes in double."""
    ours, _ = CALLS[call]
    coefficients = _coefficients(call, np.float64)
    with pytest.raises(NotImplementedError, match="pilquay computes in double|in double"):
        ours(*coefficients, X.astype(dtype))


def test_threads_is_a_keyword_beyond_scipys():
    with pytest.raises(TypeError):
        pilquay.sosfilt(SOS, X, -1, None, 2)
    with pytest.raises(ValueError, match="threads"):
        pilquay.lfilter([1.0], [1.0, 0.5], X, threads=0)
