"""pilquay.filtfilt and pilquay.sosfiltfilt against the installed SciPy, bit
for bit: every pad type and length, Gustafsson's method, 1- to 3-d signals
along every axis, C, Fortran, strided and reversed views, float32, float64,
complex64 and complex128; SciPy's exception classes; the dtypes SciPy
filters itself; and the passes' operands (x never copied, the backward
pass over a reversed view)."""
import numpy as np
import pytest
from scipy import signal

import pilquay
from pilquay import _zero_phase
from conftest import assert_same_bits

# (shape, axis): 1-d, 2-d along both axes, 3-d along every axis.
LAYOUTS = [((70,), -1), ((3, 70), -1), ((70, 3), 0), ((2, 70, 3), 1), ((2, 3, 70), -1),
           ((70, 2, 2), -3)]
VIEWS = ("C", "F", "strided", "reversed")
DTYPES = ("float32", "float64", "complex64", "complex128")
PADS = [("odd", None), ("even", None), ("constant", None), (None, None), ("odd", 0),
        ("even", 7), ("constant", 1), ("odd", 69)]

DESIGNS = {
    "butter(4)": signal.butter(4, 0.2),
    "cheby1(3)": signal.cheby1(3, 1, 0.3),
    "ellip(2), a0 != 1": tuple(3.0 * c for c in signal.ellip(2, 1, 40, 0.4)),
    "FIR 9 taps": (signal.firwin(9, 0.3), np.array([1.0])),
    "len(b) != len(a)": (np.array([0.4, 0.3]), np.array([1.0, -0.5, 0.2, -0.05])),
    "complex, a0 != 1": (np.array([1.0, 0.5j]), np.array([1.5 + 0.5j, -0.3 + 0.2j])),
}
SECTIONS = {
    "band(4)": signal.butter(4, [0.1, 0.3], btype="band", output="sos"),
    "one section": signal.butter(2, 0.3, output="sos"),
    "first-order section": signal.butter(3, 0.2, output="sos"),   # a row with b2 = a2 = 0
}


def _signal(rng, shape, dtype, view):
    """x of the dtype as the view: C or F order, every other sample of a
    twice longer array along each axis, or reversed along each axis."""
    def draw(s):
        x = 3 * rng.standard_normal(s)
        if dtype.startswith("complex"):
            x = x + 3j * rng.standard_normal(s)
        return x.astype(dtype)
    if view == "strided":
        return draw(tuple(2 * n for n in shape))[tuple(slice(None, None, 2) for _ in shape)]
    x = draw(shape)
    if view == "F":
        return np.asfortranarray(x)
    return x[tuple(slice(None, None, -1) for _ in shape)] if view == "reversed" else x


def _coefficients(coefficients, dtype):
    """float32 coefficients for float32 and complex64 signals, so that the
    call runs in the narrow type, as in SciPy."""
    narrow = dtype in ("float32", "complex64")
    return tuple(c.astype(np.complex64 if c.dtype.kind == "c" else np.float32) if narrow else c
                 for c in map(np.asarray, coefficients))


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("design", DESIGNS)
def test_filtfilt_is_scipys(design, dtype, rng):
    b, a = _coefficients(DESIGNS[design], dtype)
    for shape, axis in LAYOUTS:
        for view in VIEWS:
            x = _signal(rng, shape, dtype, view)
            for padtype, padlen in PADS:
                expected = signal.filtfilt(b, a, x, axis, padtype, padlen)
                assert_same_bits(pilquay.filtfilt(b, a, x, axis, padtype, padlen), expected)
            for irlen in (None, 20):
                expected = signal.filtfilt(b, a, x, axis, method="gust", irlen=irlen)
                got = pilquay.filtfilt(b, a, x, axis, method="gust", irlen=irlen)
                assert_same_bits(got, expected)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("design", SECTIONS)
def test_sosfiltfilt_is_scipys(design, dtype, rng):
    sos = _coefficients((SECTIONS[design],), dtype)[0]
    for shape, axis in LAYOUTS:
        for view in VIEWS:
            x = _signal(rng, shape, dtype, view)
            for padtype, padlen in PADS:
                if padlen is None and padtype is not None:
                    padlen = 20  # the default, 3 * 9 taps for band(4), exceeds x
                expected = signal.sosfiltfilt(sos, x, axis, padtype, padlen)
                assert_same_bits(pilquay.sosfiltfilt(sos, x, axis, padtype, padlen), expected)
    x = _signal(rng, (2, 200), dtype, "C")
    assert_same_bits(pilquay.sosfiltfilt(sos, x), signal.sosfiltfilt(sos, x))


@pytest.mark.parametrize("design", ["butter(4)", "FIR 9 taps"])
def test_non_finite_and_signed_zeros_are_scipys(design):
    """NaN and infinities spread as in SciPy, -0 keeps its sign where it
    does there; edges built from them (2 * inf - inf) included."""
    b, a = DESIGNS[design]
    x = np.zeros((4, 60))
    x[0, 30] = np.nan
    x[1, 0], x[1, 59] = np.inf, -np.inf
    x[2] = -0.0
    x[3, ::3] = -0.0
    for padtype in ("odd", "even", "constant", None):
        assert_same_bits(pilquay.filtfilt(b, a, x, padtype=padtype),
                         signal.filtfilt(b, a, x, padtype=padtype))
    sos = signal.butter(2, 0.3, output="sos")
    assert_same_bits(pilquay.sosfiltfilt(sos, x), signal.sosfiltfilt(sos, x))


def test_integer_signals_and_gains_are_scipys():
    b, a = signal.butter(2, 0.25)
    x = np.arange(40, dtype=np.int16).reshape(2, 20) ** 2
    assert_same_bits(pilquay.filtfilt(b, a, x, padlen=5), signal.filtfilt(b, a, x, padlen=5))
    assert_same_bits(pilquay.filtfilt([3], [2], x, method="gust"),
                     signal.filtfilt([3], [2], x, method="gust"))
    assert_same_bits(pilquay.filtfilt([0.5, 0.5], [1], np.arange(10)),
                     signal.filtfilt([0.5, 0.5], [1], np.arange(10)))


@pytest.mark.parametrize("dtype", ["longdouble", "clongdouble", "object"])
def test_wider_and_object_dtypes_are_scipys_own(dtype):
    b, a = signal.butter(2, 0.25)
    sos = signal.butter(2, 0.25, output="sos")
    x = np.linspace(-1, 2, 40).astype(dtype)
    assert_same_bits(pilquay.filtfilt(b, a, x).astype(complex), signal.filtfilt(b, a, x).astype(complex))
    assert pilquay.filtfilt(b, a, x).dtype == signal.filtfilt(b, a, x).dtype
    assert pilquay.sosfiltfilt(sos, x).dtype == signal.sosfiltfilt(sos, x).dtype


BAD = {
    # name: (call, args, kwargs)
    "unknown padtype": ("filtfilt", ([1.0], [1.0, -0.5], np.ones(30)), {"padtype": "mirror"}),
    "x not longer than padlen": ("filtfilt", ([1.0], [1.0, -0.5], np.ones(6)), {}),
    "padlen equal to x": ("filtfilt", ([1.0], [1.0, -0.5], np.ones(6)), {"padlen": 6}),
    "unknown method": ("filtfilt", ([1.0], [1.0, -0.5], np.ones(30)), {"method": "fast"}),
    "0-d x": ("filtfilt", ([1.0], [1.0, -0.5], 1.0), {}),
    "axis out of range": ("filtfilt", ([1.0], [1.0, -0.5], np.ones(30)), {"axis": 1}),
    "gust, axis out of range": ("filtfilt", ([1.0], [1.0, -0.5], np.ones(30)),
                                {"axis": 2, "method": "gust"}),
    "a[0] zero": ("filtfilt", ([1.0], [0.0, 1.0], np.ones(30)), {}),
    "a gain, padded": ("filtfilt", ([1.5], [2.0], np.ones(30)), {}),
    "sos of 5 columns": ("sosfiltfilt", (np.ones((2, 5)), np.ones(30)), {}),
    "sos of 3 dimensions": ("sosfiltfilt", (np.ones((1, 2, 6)), np.ones(30)), {}),
    "sos a0 not 1": ("sosfiltfilt", ([[1, 0, 0, 2, 0, 0]], np.ones(30)), {}),
    "sosfiltfilt 0-d x": ("sosfiltfilt", ([[1, 0, 0, 1, 0, 0]], 1.0), {}),
    "sosfiltfilt padlen": ("sosfiltfilt", ([[1, 0, 0, 1, 0, 0]], np.ones(5)), {"padlen": 9}),
}


@pytest.mark.parametrize("case", BAD)
def test_refusals_are_scipys(case):
    name, args, kwargs = BAD[case]
    with pytest.raises(Exception) as theirs:
        getattr(signal, name)(*args, **kwargs)
    with pytest.raises(theirs.type):
        getattr(pilquay, name)(*args, **kwargs)


@pytest.mark.parametrize("design", ["butter(4)", "FIR 9 taps"])
def test_x_is_filtered_in_place_and_backward_through_a_reversed_view(design, monkeypatch):
    """The recursion's forward pass reads x itself between its edges; an
    FIR filter's reads the extension whole. Every backward pass reads a
    view of the forward output reversed along the time axis."""
    seen = []

    def recorded(b, a, x, axis=-1, zi=None):
        seen.append(x)
        return signal.lfilter(b, a, x, axis=axis, zi=zi)

    monkeypatch.setattr(_zero_phase, "lfilter", recorded)
    monkeypatch.setattr(_zero_phase, "lfilter_over", recorded)
    b, a = DESIGNS[design]
    x = np.random.default_rng(1).standard_normal((3, 100))
    y = pilquay.filtfilt(b, a, x)
    assert_same_bits(y, signal.filtfilt(b, a, x))
    fir = design.startswith("FIR")
    assert any(s is x for s in seen) != fir
    backward = seen[-1]
    assert backward.strides[-1] < 0 and backward.base is not None


@pytest.mark.parametrize("call", ["filtfilt", "sosfiltfilt"])
def test_the_backward_pass_writes_over_the_forward_output(call):
    """A recursion's backward pass needs no fresh array: its output lies
    over the forward pass's, which no one else holds."""
    x = np.random.default_rng(2).standard_normal((3, 300))
    if call == "filtfilt":
        b, a = signal.butter(4, 0.2)
        y, expected = pilquay.filtfilt(b, a, x), signal.filtfilt(b, a, x)
    else:
        sos = signal.butter(4, [0.1, 0.3], btype="band", output="sos")
        y, expected = pilquay.sosfiltfilt(sos, x), signal.sosfiltfilt(sos, x)
    assert_same_bits(y, expected)
    assert y.strides[-1] > 0 and y.base is not None and not np.shares_memory(y, x)


def test_states_are_scipys_own():
    b, a = signal.cheby1(4, 1, 0.3)
    sos = signal.cheby1(4, 1, 0.3, output="sos")
    assert_same_bits(pilquay.lfilter_zi(b, a), signal.lfilter_zi(b, a))
    assert_same_bits(pilquay.sosfilt_zi(sos), signal.sosfilt_zi(sos))
    assert_same_bits(pilquay.lfiltic(b, a, [1.0, 0.5], [0.2]), signal.lfiltic(b, a, [1.0, 0.5], [0.2]))


@pytest.mark.parametrize("call", ["filtfilt", "sosfiltfilt"])
def test_every_thread_count_gives_the_same_bits(call, monkeypatch):
    """A call large enough for the engine's threads: its passes give the
    bits of one thread."""
    x = np.random.default_rng(2).standard_normal((64, 2**13))
    if call == "filtfilt":
        run = lambda: pilquay.filtfilt(*signal.butter(4, 0.2), x)  # noqa: E731
    else:
        run = lambda: pilquay.sosfiltfilt(SECTIONS["band(4)"], x)  # noqa: E731
    results = []
    for threads in ("1", "3", "8"):
        monkeypatch.setenv("PILQUAY_THREADS", threads)
        results.append(run())
    for y in results[1:]:
        assert_same_bits(y, results[0])
