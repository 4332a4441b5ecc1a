"""pilquay.lfilter and pilquay.sosfilt against the installed scipy.signal,
bit for bit: values (signed zeros, infinities, NaN where scipy has NaN),
dtypes, shapes, return forms and states, over a sampled table of designs,
dtypes, layouts, views and states; chunks carried by zf and every thread
count bit for bit as one call; refusals of scipy's exception classes."""
import itertools

import numpy as np
import pytest
from scipy import signal

import pilquay
from pilquay import _scipy_calls
from conftest import assert_same_bits

CALLS = {
    "lfilter": (pilquay.lfilter, signal.lfilter),
    "sosfilt": (pilquay.sosfilt, signal.sosfilt),
}

_RNG = np.random.default_rng(32)

# Transfer functions: (b, a).
TRANSFER = {
    "butter 1": signal.butter(1, 0.1),
    "butter 4": signal.butter(4, 0.2),
    "butter 16": signal.butter(16, 0.3),
    "cheby1 7": signal.cheby1(7, 1, 0.25),
    "cheby2 12": signal.cheby2(12, 40, 0.4),
    "ellip 5": signal.ellip(5, 1, 40, 0.2),
    "ellip 16": signal.ellip(16, 0.5, 60, 0.3),
    "notch": signal.iirnotch(0.3, 20),
    "a0 = 2.5": (np.array([1.0, 2.0, 3.0]), np.array([2.5, 0.5, -0.25])),
    "a0 = -1e-3, b longer": (_RNG.standard_normal(9), np.array([-1e-3, 2e-4])),
    "b shorter": (np.array([0.5]), np.array([1.0, -1.5, 0.7, -0.1])),
    "complex": (np.array([1 + 1j, 0.5, -0.25j]), np.array([1.0, -0.5 + 0.3j, 0.1])),
    "complex a0": (np.array([1 + 1j, 0.5]), np.array([2 - 0.5j, 0.2 + 0.1j, 0.1])),
    "FIR 1": (np.array([0.7]), np.array([1.0])),
    "FIR 2": (np.array([0.5, -0.25]), np.array([1.0])),
    "FIR 11": (signal.firwin(11, 0.3), np.array([1.0])),
    "FIR 12, a0 = 3": (signal.firwin(12, 0.3), np.array([3.0])),
    "FIR 63": (signal.firwin(63, 0.1), np.array([1.0])),
    "FIR 1001": (signal.firwin(1001, 0.05), np.array([1.0])),
    "FIR complex": (_RNG.standard_normal(20) + 1j * _RNG.standard_normal(20), np.array([1.0])),
    "FIR complex a0": (_RNG.standard_normal(7), np.array([0.5 - 2j])),
}
# Sections.
SECTIONS = {
    "butter band 1": signal.butter(1, [0.1, 0.3], btype="band", output="sos"),
    "butter band 6": signal.butter(6, [0.1, 0.3], btype="band", output="sos"),
    "cheby1 3": signal.cheby1(3, 1, 0.2, output="sos"),
    "ellip 16": signal.ellip(16, 0.5, 60, 0.3, output="sos"),
    "notch": signal.tf2sos(*signal.iirnotch(0.3, 20)),
    "complex": signal.butter(4, 0.2, output="sos") * np.array([1 + 0.5j, 1, 1 - 0.25j, 1, 1, 1]),
}
DTYPES = [np.float32, np.float64, np.complex64, np.complex128]
# (shape, axis) of X: every axis of one to three dimensions.
LAYOUTS = [((300,), 0), ((5, 300), 1), ((300, 5), 0), ((2, 3, 300), 2), ((2, 300, 3), 1),
           ((300, 2, 3), 0), ((3, 300, 2), -2)]
VIEWS = ["C", "F", "reversed", "strided"]
STATES = ["absent", "full", "broadcast"]


def _signal(shape, axis, dtype, view):
    """Noise with a NaN, both infinities and -0 in the first channel."""
    full = list(shape)
    if view == "strided":
        full[axis] *= 2
    x = _RNG.standard_normal(full) * 4
    if np.dtype(dtype).kind == "c":
        x = x + 1j * _RNG.standard_normal(full)
    x = x.astype(dtype)
    first = np.moveaxis(x, axis, 0).reshape(full[axis], -1)[:, 0] if x.ndim > 1 else x
    first[[20, 40, 60, 80]] = [np.nan, np.inf, -np.inf, -0.0]
    if view == "F":
        return np.asfortranarray(x)
    if view == "reversed":
        return np.flip(x, axis)
    if view == "strided":
        return x[(slice(None),) * (axis % x.ndim) + (slice(None, None, 2),)]
    return x


def _states(shape, axis, n, sections, dtype, form):
    if form == "absent":
        return None
    full = list(shape)
    full[axis] = n
    if form == "broadcast" and sections is None:
        full = [e if k == axis % len(shape) else 1 for k, e in enumerate(full)]
    if sections is not None:
        full = [sections] + full
    z = _RNG.standard_normal(full)
    if np.dtype(dtype).kind == "c":
        z = z + 1j * _RNG.standard_normal(full)
    return z.astype(dtype)


def _cases():
    """Each design with each dtype, the layout, view and states drawn in
    turn: the product space sampled, every value of each axis met."""
    turn = itertools.count()
    for call, designs in (("lfilter", TRANSFER), ("sosfilt", SECTIONS)):
        for design, dtype in itertools.product(designs, DTYPES):
            k = next(turn)
            yield pytest.param(call, design, dtype, LAYOUTS[k % len(LAYOUTS)],
                               VIEWS[k % len(VIEWS)], STATES[(k // 3) % len(STATES)],
                               id=f"{call}-{design}-{np.dtype(dtype).name}")


@pytest.mark.parametrize("call, design, dtype, layout, view, states", _cases())
def test_bits_are_scipys(call, design, dtype, layout, view, states):
    ours, theirs = CALLS[call]
    shape, axis = layout
    single = np.dtype(dtype) in (np.float32, np.complex64)
    if call == "lfilter":
        b, a = TRANSFER[design]
        # Single-precision coefficients keep a single-precision call so.
        if single:
            b, a = b.astype(np.result_type(b.dtype, np.complex64) if b.dtype.kind == "c" else np.float32), \
                a.astype(np.result_type(a.dtype, np.complex64) if a.dtype.kind == "c" else np.float32)
        coefficients = (b, a)
        n = (len(b) if len(a) == 1 else max(len(a), len(b))) - 1
        sections = None
    else:
        sos = SECTIONS[design]
        if single:
            sos = sos.astype(np.complex64 if sos.dtype.kind == "c" else np.float32)
        coefficients = (sos,)
        n, sections = 2, len(sos)
    x = _signal(shape, axis, dtype, view)
    zi = _states(shape, axis, n, sections, np.result_type(*coefficients, x), states)
    kwargs = {"axis": axis} if zi is None else {"axis": axis, "zi": zi}
    try:
        expected = theirs(*coefficients, x, **kwargs)
    except ValueError as e:
        with pytest.raises(type(e)):
            ours(*coefficients, x, **kwargs)
        return
    got = ours(*coefficients, x, **kwargs)
    assert type(got) is type(expected)
    for g, e in zip(*(v if isinstance(v, tuple) else (v,) for v in (got, expected))):
        assert_same_bits(g, e)


@pytest.mark.parametrize("samples", [900, 1500])
def test_long_fir_either_side_of_its_length(samples):
    """numpy slides the shorter of taps and signal over the longer: the sums
    run the other way where the signal is the shorter."""
    b = signal.firwin(1001, 0.05)
    x = _signal((2, samples), 1, np.float64, "C")
    zi = _states((2, samples), 1, 1000, None, np.float64, "full")
    for got, expected in zip(pilquay.lfilter(b, [1.0], x, zi=zi), signal.lfilter(b, [1.0], x, zi=zi)):
        assert_same_bits(got, expected)


@pytest.mark.parametrize("sections", [2, 5, 8, 9, 16])
@pytest.mark.parametrize("dtype", [np.complex64, np.complex128])
def test_one_or_two_complex_channels_through_sections(sections, dtype):
    """One or two complex channels step their sections side by side: SciPy's
    bits with states, special values, reversed views and chunks."""
    sos = np.vstack([signal.ellip(16, 0.5, 60, 0.3, output="sos")] * 2)[:sections]
    sos = sos.astype(np.float32) if dtype == np.complex64 else sos * np.array([1, 1 + 0.5j, 1, 1, 1, 1])
    for shape in [(700,), (2, 700)]:
        x = _signal(shape, -1, dtype, "C")
        zi = _states(shape, -1, 2, sections, np.result_type(sos, x), "full")
        expected = signal.sosfilt(sos, x, zi=zi)
        for got, want in zip(pilquay.sosfilt(sos, x, zi=zi), expected):
            assert_same_bits(got, want)
        flipped = np.flip(x, -1)
        assert_same_bits(pilquay.sosfilt(sos, flipped), signal.sosfilt(sos, flipped))
        y1, z = pilquay.sosfilt(sos, x[..., :300], zi=zi)
        y2, z = pilquay.sosfilt(sos, x[..., 300:], zi=z)
        assert_same_bits(np.concatenate([y1, y2], -1), expected[0])
        assert_same_bits(z, expected[1])


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex128])
@pytest.mark.parametrize("design", ["ellip 5", "complex", "butter band 6"])
def test_chunks_carried_by_zf_are_one_call(design, dtype):
    if design in SECTIONS:
        coefficients, call, n, sections = (SECTIONS[design],), pilquay.sosfilt, 2, len(SECTIONS[design])
    else:
        coefficients, call, n, sections = TRANSFER[design], pilquay.lfilter, 5, None
    x = _signal((3, 1000), 1, dtype, "C")
    zi = _states((3, 1000), 1, n, sections, np.result_type(*coefficients, x), "full")
    y, zf = call(*coefficients, x, zi=zi)
    pieces, z = [], zi
    for start, stop in [(0, 1), (1, 1), (1, 7), (7, 500), (500, 1000)]:
        piece, z = call(*coefficients, x[:, start:stop], zi=z)
        pieces.append(piece)
    assert_same_bits(np.concatenate(pieces, axis=1), y)
    assert_same_bits(z, zf)


@pytest.mark.parametrize("threads", [1, 2, 3, 7, None])
def test_every_thread_count_gives_scipys_bits(threads):
    """Large enough for the engine to split the channels over its threads."""
    x = _signal((70, 5000), 1, np.float64, "C")
    xc = _signal((5000, 37), 0, np.complex128, "F")
    b, a = TRANSFER["ellip 5"]
    sos = SECTIONS["butter band 6"]
    taps = TRANSFER["FIR 63"][0]
    for ours, theirs, args in [
            (pilquay.lfilter, signal.lfilter, (b, a, x)),
            (pilquay.lfilter, signal.lfilter, (b, a, xc, 0)),
            (pilquay.lfilter, signal.lfilter, (taps, [1.0], x)),
            (pilquay.lfilter, signal.lfilter, (taps, [1.0], np.tile(x[:3], 40))),
            (pilquay.sosfilt, signal.sosfilt, (sos, x)),
            (pilquay.sosfilt, signal.sosfilt, (sos, xc, 0))]:
        assert_same_bits(ours(*args, threads=threads), theirs(*args))


def _unaligned(x):
    raw = np.zeros(x.nbytes + 1, np.uint8)[1:].view(x.dtype).reshape(x.shape)
    raw[...] = x
    return raw


@pytest.mark.parametrize("form", ["big-endian", "unaligned", "integers", "lists"])
def test_operands_that_need_converting_give_scipys_bits(form):
    x = _signal((3, 200), 1, np.float64, "C")
    b, a = TRANSFER["ellip 5"]
    sos = SECTIONS["butter band 6"]
    taps = TRANSFER["FIR 11"][0]
    convert = {"big-endian": lambda v: np.asarray(v).astype(np.asarray(v).dtype.newbyteorder(">")),
               "unaligned": lambda v: _unaligned(np.asarray(v)),
               "integers": lambda v: np.round(np.asarray(v) * 10).astype(np.int64),
               "lists": lambda v: np.asarray(v).tolist()}[form]
    xs = convert(np.nan_to_num(x, posinf=1e6, neginf=-1e6) if form == "integers" else x)
    if form == "integers":  # integer samples through float coefficients
        convert = np.asarray
    for ours, theirs, args in [(pilquay.lfilter, signal.lfilter, (convert(b), convert(a), xs)),
                               (pilquay.lfilter, signal.lfilter, (convert(taps), [1.0], xs)),
                               (pilquay.sosfilt, signal.sosfilt, (convert(sos), xs))]:
        assert_same_bits(ours(*args), theirs(*args))


def test_fir_without_numpys_in_order_sums_is_numpys(monkeypatch):
    """Where numpy's dot would not sum in order, the FIR case is numpy's own."""
    monkeypatch.setitem(_scipy_calls._FIR_IN_ORDER, "d", False)
    b = signal.firwin(31, 0.3)
    x = _signal((3, 200), 1, np.float64, "C")
    assert_same_bits(pilquay.lfilter(b, [1.0], x), signal.lfilter(b, [1.0], x))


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


def _coefficients(call, coef_type):
    c = signal.butter(3, 0.3) if call == "lfilter" else (
        signal.butter(4, [0.1, 0.4], btype="band", output="sos"),)
    return tuple(np.asarray(v).astype(coef_type) for v in c)


def _states_shape(call, coefficients, shape, axis):
    full = list(shape)
    if call == "lfilter":
        b, a = coefficients
        full[axis] = max(len(a), len(b)) - 1
        return tuple(full)
    full[axis] = 2
    return (len(coefficients[0]),) + tuple(full)


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("shape, axis", [((0,), -1), ((3, 0), -1), ((0, 3), -1), ((0, 3), 0)])
def test_empty_signals(call, shape, axis):
    """No samples: y is empty and zf is zi; no channels: both are empty
    (scipy's FIR case and sosfilt fail on some of these)."""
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
def test_wider_and_object_dtypes_are_scipys_own(call, dtype):
    """scipy filters these in their own type: the call is scipy's."""
    ours, theirs = CALLS[call]
    coefficients = _coefficients(call, np.float64)
    x = X.astype(dtype)
    got, expected = ours(*coefficients, x), theirs(*coefficients, x)
    assert got.dtype == expected.dtype and np.array_equal(got, expected)


def test_threads_is_a_keyword_beyond_scipys():
    with pytest.raises(TypeError):
        pilquay.sosfilt(SOS, X, -1, None, 2)
    with pytest.raises(ValueError, match="threads"):
        pilquay.lfilter([1.0], [1.0, 0.5], X, threads=0)


MEMORY_CHILD = r"""
import resource, sys
import numpy as np, pilquay

def vm_size():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize"))

sos = np.array([[0.25, 0.5, 0.25, 1.0, -0.5, 0.25]])
pilquay.sosfilt(sos, np.ones(8))  # the binding loaded first
limit = vm_size() + (256 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
samples, call = int(sys.argv[1]), sys.argv[2]
x = np.broadcast_to(1.0, (4, samples))  # no memory of its own
try:
    if call == "lfilter":
        y = pilquay.lfilter([0.5, 0.5], [1.0, -0.25], x)
    elif call == "FIR":
        y = pilquay.lfilter([0.5, 0.5], [1.0], x)
    else:
        y = pilquay.sosfilt(sos, x)
except MemoryError as e:
    print("MemoryError:", e)
else:
    print("done", y.shape)
"""


@pytest.mark.parametrize("call", ["lfilter", "FIR", "sosfilt"])
@pytest.mark.parametrize("samples, words", [
    (3_000_000, "done (4, 3000000)"),
    (25_000_000, "MemoryError: pilquay: the call's blocks (X, Y, ZF and scratch) need 800"),
])
def test_a_call_that_cannot_fit_is_refused_before_it_starts(call, samples, words):
    """With 256 MB of address space left, 96 MB of Y runs and 800 MB is
    refused by the binding's count (Y and the engine's blocks), naming the
    bytes, before numpy's own allocation could fail."""
    import subprocess
    import sys
    r = subprocess.run([sys.executable, "-c", MEMORY_CHILD, str(samples), call],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(words), r.stdout + r.stderr
