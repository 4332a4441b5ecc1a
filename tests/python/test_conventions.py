"""lfilter's conventions, case by case against scipy: the time axis (the
last by default), zi in every accepted spelling, zf in lfilter's layout for
every dtype, the system forms, and the refusals with their messages."""
import typing

import numpy as np
import pytest
from scipy import signal

import pilquay
from conftest import assert_same_bits, dlsim_reference, random_system

N = 2
SHAPES = {1: (6,), 2: (3, 5), 3: (2, 3, 4)}
AXES = [(ndim, axis) for ndim in SHAPES for axis in range(-ndim, ndim)]


def states_shape(shape, axis):
    s = list(shape)
    s[axis] = N
    return tuple(s)


def spellings(rng, shape, axis, is_complex):
    """Every accepted zi for X of this shape and time axis, with the full zi
    (X's shape, the time axis replaced by n) that each one stands for:
    lfilter's, X's dimensions with extents of 1 beside the time axis."""
    full_shape = states_shape(shape, axis)
    draw = (lambda *s: rng.standard_normal(s) + 1j * rng.standard_normal(s)) if is_complex \
        else (lambda *s: rng.standard_normal(s))
    v = draw(N)
    ones = v.reshape(tuple(N if k == axis % len(shape) else 1 for k in range(len(shape))))
    full = draw(*full_shape)
    out = {
        "none": (None, np.zeros(full_shape)),
        "n with ones": (ones, np.broadcast_to(ones, full_shape)),
        "full": (full, full),
    }
    if len(shape) > 1:
        # One channel axis of extent 1, broadcast over that axis.
        k = next(k for k in range(len(shape)) if k != axis % len(shape))
        one = full.take([0], axis=k)
        out["an axis of 1"] = (one, np.broadcast_to(one, full_shape))
    return out


def real_dlsim(A, B, C, D, X, zi):
    """dlsim per column of X (samples x channels) from zi's column: Y and
    the states after the last sample, as dlsim's own products give them."""
    Y, ZF = np.empty(X.shape), np.empty(zi.shape)
    for c in range(X.shape[1]):
        _, y, states = signal.dlsim((A, B, C, D, 1), X[:, c], x0=zi[:, c])
        Y[:, c] = y[:, 0]
        ZF[:, c] = A @ states[-1] + B @ X[-1:, c]
    return Y, ZF


@pytest.mark.parametrize("ndim,axis", AXES, ids=[f"{d}-d axis {a}" for d, a in AXES])
@pytest.mark.parametrize("kind", ["real", "complex signal", "complex system"])
def test_shapes_are_lfilters_and_values_dlsims(rng, ndim, axis, kind):
    """For every zi spelling: Y and zf have the shapes lfilter gives for the
    same transfer function and the full zi, and each channel's values are
    dlsim's for that channel's signal and states (bit for bit for a real
    system on real data)."""
    system_c, x_c = kind == "complex system", kind != "real"
    A, B, C, D = random_system(rng, N, system_c)
    b, a = signal.ss2tf(A, B, C, D)
    shape = SHAPES[ndim]
    X = rng.standard_normal(shape) + (1j * rng.standard_normal(shape) if x_c else 0)
    for name, (zi, full) in spellings(rng, shape, axis, x_c).items():
        Y, zf = pilquay.filter((A, B, C, D), X, zi=zi, axis=axis)
        y_l, zf_l = signal.lfilter(b[0], a, X, axis=axis, zi=full)
        assert (Y.shape, zf.shape) == (y_l.shape, zf_l.shape), name
        assert zf.dtype == Y.dtype, name
        # Channel by channel against dlsim: time first, channels flattened.
        Xt = np.moveaxis(X, axis, 0).reshape(shape[axis], -1)
        Zt = np.moveaxis(full, axis, 0).reshape(N, -1)
        Yr, zfr = dlsim_reference(A, B, C, D, Xt, Zt)
        Yr = np.moveaxis(Yr.reshape(np.moveaxis(X, axis, 0).shape), 0, axis)
        zfr = np.moveaxis(zfr.reshape(np.moveaxis(full, axis, 0).shape), 0, axis)
        np.testing.assert_allclose(Y, Yr, rtol=1e-12, atol=1e-12, err_msg=name)
        np.testing.assert_allclose(zf, zfr, rtol=1e-12, atol=1e-12, err_msg=name)
        if kind == "real":
            # A real system on real data: dlsim's own recursion, bit for bit.
            Yd, zfd = real_dlsim(A, B, C, D, Xt, Zt)
            assert_same_bits(np.moveaxis(Y, axis, 0).reshape(Xt.shape), Yd), name
            assert_same_bits(np.moveaxis(zf, axis, 0).reshape(Zt.shape), zfd), name
        # And equal bit for bit to the same call with the full zi.
        Yf, zff = pilquay.filter((A, B, C, D), X, zi=np.ascontiguousarray(full), axis=axis)
        assert_same_bits(Y, Yf), name
        assert_same_bits(zf, zff), name


def test_the_default_axis_is_the_last(rng):
    A, B, C, D = random_system(rng, N)
    X = rng.standard_normal((3, 40))
    zi = rng.standard_normal((3, N))
    Y, zf = pilquay.filter((A, B, C, D), X, zi=zi)
    Yl, zfl = pilquay.filter((A, B, C, D), X, zi=zi, axis=-1)
    assert_same_bits(Y, Yl)
    assert_same_bits(zf, zfl)
    Yd, zfd = pilquay.dask_filter((A, B, C, D), X, zi=zi)
    assert_same_bits(Yd.compute(), Y)
    assert_same_bits(zfd.compute(), zf)
    stream = pilquay.StreamFilter((A, B, C, D), zi=zi)
    Ys = np.concatenate([stream.process(X[:, :15]), stream.process(X[:, 15:])], axis=-1)
    assert_same_bits(Ys, Y)
    assert_same_bits(stream.zf, zf)


def test_a_stream_along_any_axis_continues_as_one_call_and_resets(rng):
    A, B, C, D = random_system(rng, N, True)
    X = rng.standard_normal((3, 20, 2))
    zi = rng.standard_normal((3, N, 2))
    Y, zf = pilquay.filter((A, B, C, D), X, zi=zi, axis=1)
    stream = pilquay.StreamFilter((A, B, C, D), zi=zi, axis=1)
    for _ in range(2):
        parts = [stream.process(X[:, a:b]) for a, b in [(0, 7), (7, 7), (7, 20)]]
        assert_same_bits(np.concatenate(parts, axis=1), Y)
        assert_same_bits(stream.zf, zf)
        assert stream.rows == 20
        stream.reset(zi)
    stream.reset()
    assert stream.zf is None and stream.rows == 0
    assert_same_bits(stream.process(X), pilquay.filter((A, B, C, D), X, axis=1)[0])


def test_steady_states_per_channel_have_zis_layout(rng):
    """An array x0 gives one set of steady states per channel, laid out as
    zi for the time axis given (x0's shape with n inserted there); each
    channel then holds still, at its own level."""
    system = random_system(rng, N)
    A, B, C, D = system
    gain = D[0, 0] + (C @ np.linalg.solve(np.eye(N) - A, B))[0, 0]
    x0 = rng.standard_normal((2, 4))
    for axis in (-1, 0, 1, 2):
        zi = pilquay.steady_state_zi(system, x0, axis=axis)
        X = np.repeat(np.expand_dims(x0, axis), 6, axis=axis)
        assert zi.shape == states_shape(X.shape, axis)
        Y, zf = pilquay.filter(system, X, zi=zi, axis=axis)
        np.testing.assert_allclose(Y, np.broadcast_to(np.expand_dims(x0 * gain, axis), X.shape),
                                   rtol=1e-10, atol=1e-12)
        np.testing.assert_allclose(zf, zi, rtol=1e-11, atol=1e-12)
        one = pilquay.steady_state_zi(system, x0[1, 2])
        np.testing.assert_allclose(np.moveaxis(zi, axis, -1)[1, 2], one, rtol=1e-14, atol=0)


def test_five_tuples_and_dlti_objects_are_the_four_matrices(rng):
    X = rng.standard_normal((2, 30))
    A, B, C, D, dt = signal.cont2discrete(
        (np.array([[-1.0, 0.5], [0.0, -2.0]]), np.ones((2, 1)), np.array([[1.0, 0.0]]),
         np.array([[0.5]])), 0.1)
    expected = pilquay.filter((A, B, C, D), X)
    for system in [(A, B, C, D, dt), signal.dlti(A, B, C, D, dt=dt),
                   signal.StateSpace(A, B, C, D, dt=dt)]:
        got = pilquay.filter(system, X)
        assert_same_bits(got[0], expected[0])
        assert_same_bits(got[1], expected[1])


def longdouble_cascade(sos, x):
    """The sections' recursion (transposed direct form II, as sosfilt runs
    it) in 80-bit extended precision, on the same double coefficients."""
    y = x.astype(np.longdouble)
    for b0, b1, b2, a0, a1, a2 in sos.astype(np.longdouble):
        b0, b1, b2, a1, a2 = b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0
        s1 = s2 = np.longdouble(0)
        out = np.empty_like(y)
        for k, u in enumerate(y):
            v = b0 * u + s1
            s1 = b1 * u - a1 * v + s2
            s2 = b2 * u - a2 * v
            out[k] = v
        y = out
    return y


@pytest.mark.skipif(np.finfo(np.longdouble).eps >= 1e-18,
                    reason="long double is no wider than double here")
def test_a_high_order_filter_from_sections_is_as_accurate_as_sosfilt(rng):
    sos = signal.butter(12, 0.05, output="sos")
    x = rng.standard_normal(3000)
    ref = longdouble_cascade(sos, x)
    y, zf = pilquay.filter(pilquay.ss_from_sos(sos), x)
    scale = np.max(np.abs(ref))
    assert float(np.max(np.abs(y - ref)) / scale) <= 1e-13
    assert np.max(np.abs(y - signal.sosfilt(sos, x))) <= 1e-12 * scale
    assert zf.shape == (12,)
    # The same filter as zeros, poles and gain goes through the same sections.
    z, p, k = signal.butter(12, 0.05, output="zpk")
    yz, _ = pilquay.filter(signal.dlti(z, p, k, dt=1), x)
    assert float(np.max(np.abs(yz - ref)) / scale) <= 1e-13


@pytest.mark.parametrize("order", [1, 2, 3, 5])
def test_sections_give_the_filters_order_of_states(rng, order):
    """An odd order's padded section takes one state, so zf has lfilter's
    shape for the transfer function."""
    b, a = signal.cheby1(order, 1.0, 0.3)
    sos = signal.tf2sos(b, a)
    A, B, C, D = pilquay.ss_from_sos(sos)
    assert A.shape == (order, order)
    X = rng.standard_normal((2, 50))
    y, zf = pilquay.filter((A, B, C, D), X)
    np.testing.assert_allclose(y, signal.sosfilt(sos, X), rtol=1e-12, atol=1e-13)
    assert zf.shape == signal.lfilter(b, a, X, zi=np.zeros((2, order)))[1].shape
    assert pilquay.ss_from_sos([[2.0, 0, 0, 1.0, 0, 0]])[0].shape == (0, 0)


def test_type_hints_and_overloads_are_visible():
    hints = typing.get_type_hints(pilquay.filter)
    assert {"system", "X", "zi", "axis", "threads", "kernels", "return"} <= set(hints)
    assert hints["axis"] == typing.Optional[int]   # None: the last, see signal_axis
    for f in (pilquay.filter, pilquay.dask_filter, pilquay.StreamFilter.__init__):
        assert len(typing.get_overloads(f)) == 2, f
    assert typing.get_type_hints(pilquay.dask_filter)["axis"] == typing.Optional[int]
    assert "axis" in typing.get_type_hints(pilquay.StreamFilter.__init__)
    assert typing.get_type_hints(pilquay.ss_from_sos)
    import importlib.resources
    assert importlib.resources.files("pilquay").joinpath("py.typed").is_file()


def test_docstrings_link_scipy_and_state_the_conventions():
    for f in (pilquay.filter, pilquay.StreamFilter, pilquay.dask_filter):
        doc = f.__doc__
        for name in ("scipy.signal.lfilter", "scipy.signal.sosfilt", "scipy.signal.dlsim"):
            assert name in doc, (f.__name__, name)
        assert "See Also" in doc and "Notes" in doc
    assert "**A 4-tuple is (A, B, C, D), not dlsim's" in " ".join(pilquay.filter.__doc__.split())


M2 = (0.5 * np.eye(2), np.ones((2, 1)), np.ones((1, 2)), 1.0)
M3 = (0.5 * np.eye(3), np.ones((3, 1)), np.ones((1, 3)), 1.0)
BUTTER2 = pilquay.ss_from_sos(signal.butter(2, 0.2, output="sos"))
BUTTER3 = signal.butter(3, 0.2)
REFUSALS = [
    # case, call, exception, the message's words (a regular expression)
    ("zi for the wrong channels", lambda: pilquay.filter(M2, np.ones((4, 100, 3)),
                                                         zi=np.zeros((2, 3, 4)), axis=1),
     ValueError, r"zi has shape \(2, 3, 4\).*\(4, 2, 3\)"),
    ("(n, channels) with the last axis", lambda: pilquay.filter(M2, np.ones((4, 100)),
                                                                zi=np.zeros((2, 4))),
     ValueError, r"zi has shape \(2, 4\).*\(4, 2\)"),
    ("n x 1 for 1-d X", lambda: pilquay.filter(M2, np.ones(5), zi=np.zeros((2, 1))),
     ValueError, r"zi has shape \(2, 1\).*\(2,\)"),
    ("too few states", lambda: pilquay.filter(M2, np.ones(5), zi=np.zeros(3)),
     ValueError, r"zi has shape \(3,\); with X of shape \(5,\) and the default axis=-1, zi "
     r"must have X's 1 dimension with the 2 states along the time axis: \(2,\)$"),
    ("a number for a 1-d X", lambda: pilquay.filter(M2, np.ones(5), zi=1.0),
     ValueError, r"zi has shape \(\);.*: \(2,\)$"),
    ("stream, zi along the axis", lambda: pilquay.StreamFilter(M2, zi=np.zeros((3, 4))),
     ValueError, r"zi has shape \(3, 4\); with axis=-1, zi must have the signal's number of "
     r"dimensions with the 2 states along that axis"),
    ("stream, a number", lambda: pilquay.StreamFilter(M2, zi=0.0),
     ValueError, r"zi has shape \(\); with axis=-1, zi must have"),
    ("three items", lambda: pilquay.filter((0.5, 1.0, 1.0), np.ones(4)),
     TypeError, r"\(A, B, C, D\) or \(A, B, C, D, dt\).*scipy.signal.dlti object.*3 items"),
    ("six items", lambda: pilquay.filter([0.5, 1.0, 1.0, 2.0, 1.0, 0.0], np.ones(4)),
     TypeError, r"dlti\(num, den, dt=1\).*6 items"),
    ("two inputs", lambda: pilquay.filter(signal.StateSpace(M2[0], np.ones((2, 2)), M2[2],
                                                            np.ones((1, 2)), dt=1), np.ones(4)),
     ValueError, r"^pilquay: only single-input single-output systems: B has 2 columns$"),
    ("two outputs", lambda: pilquay.filter((M2[0], M2[1], np.ones((3, 2)), np.ones((3, 1))),
                                           np.ones(4)),
     ValueError, r"^pilquay: only single-input single-output systems: C has 3 rows$"),
    ("longdouble X", lambda: pilquay.filter(M2, np.ones(4, dtype=np.longdouble)),
     TypeError, r"X is float128"),
    ("clongdouble zi", lambda: pilquay.filter(M2, np.ones(4), zi=np.zeros(2, dtype=np.clongdouble)),
     TypeError, r"zi is complex256"),
    ("longdouble system", lambda: pilquay.filter((np.longdouble(0.5), 1.0, 1.0, 2.0), np.ones(4)),
     TypeError, r"A is float128"),
    ("axis 1.0", lambda: pilquay.filter(M2, np.ones((2, 4)), axis=1.0),
     TypeError, r"axis must be an integer, not float 1.0"),
    ("stream axis 1.0", lambda: pilquay.StreamFilter(M2, axis=1.0),
     TypeError, r"axis must be an integer"),
] + [
    # The spellings that a SciPy user writes and that meant something else
    # before 0.3.0, each now refused with what it would have meant.
    ("lfilter's order: filter(system, X, 0)", lambda: pilquay.filter(BUTTER2, np.ones((1000, 4)), 0),
     TypeError, r"^pilquay: filter takes zi, axis, threads and kernels by keyword only, as in "
     r"filter\(system, X, zi=\.\.\., axis=.*given 3 arguments by position\. "
     r"scipy\.signal\.lfilter's order, lfilter\(b, a, x, axis=-1, zi=None\)"),
    ("lfilter's order, four matrices", lambda: pilquay.filter(*M2, np.ones(4), None, 0),
     TypeError, r"as in filter\(A, B, C, D, X, zi=.*given 7 arguments by position"),
    ("lfilter's order, dask", lambda: pilquay.dask_filter(M2, np.ones(4), 0),
     TypeError, r"dask_filter takes zi, axis.*lfilter\(b, a, x"),
    ("a stream's zi by position", lambda: pilquay.StreamFilter(M2, np.zeros(2)),
     TypeError, r"StreamFilter takes zi, axis and complex by keyword only, as in "
     r"StreamFilter\(system, zi=\.\.\., axis=.*given 2"),
    ("steady state's axis by position", lambda: pilquay.steady_state_zi(M2, np.ones(3), 0),
     TypeError, r"steady_state_zi takes axis by keyword only, as in "
     r"steady_state_zi\(system, x0, axis=\.\.\.\).*given 3"),
    ("(n,) with axis 0, channels other than n",
     lambda: pilquay.filter(M3, np.ones((1000, 4)), zi=np.ones(3), axis=0),
     ValueError, r"zi has shape \(3,\); with X of shape \(1000, 4\) and axis=0, zi must have "
     r"X's 2 dimensions with the 3 states along the time axis: \(3, 4\) for the states of "
     r"every channel, or \(3, 1\) for the same states in every channel \(zi.reshape\(3, 1\)\)$"),
    # steady_state_zi's states for one level, 1-d, with axis=0 on n channels:
    # each channel once took one of the states.
    ("(n,) with axis 0 and n channels", lambda: pilquay.filter(
        BUTTER2, np.ones((48000, 2)), zi=pilquay.steady_state_zi(BUTTER2), axis=0),
     ValueError, r"zi has shape \(2,\); .* \(2, 2\) for the states of every channel, or "
     r"\(2, 1\) for the same states in every channel \(zi.reshape\(2, 1\)\)$"),
    ("(n,) with axis 0 and n channels, stream", lambda: pilquay.StreamFilter(
        BUTTER2, zi=pilquay.steady_state_zi(BUTTER2), axis=0).process(np.ones((64, 2))),
     ValueError, r"zi has shape \(2,\); .*zi.reshape\(2, 1\)"),
    ("(n,) with axis 0 and n channels, dask", lambda: pilquay.dask_filter(
        BUTTER2, np.ones((64, 2)), zi=pilquay.steady_state_zi(BUTTER2), axis=0),
     ValueError, r"zi has shape \(2,\); .*zi.reshape\(2, 1\)"),
    ("a leading axis left out", lambda: pilquay.filter(M2, np.ones((3, 4, 10)),
                                                       zi=np.zeros((4, 2))),
     ValueError, r"zi has shape \(4, 2\);.*\(3, 4, 2\) for the states of every channel"),
    # dlsim's input is time first: (500, 1) read along the last axis would be
    # 500 channels of one sample.
    ("dlsim's layout, no axis", lambda: pilquay.filter(
        signal.dlti(*BUTTER3, dt=1), np.ones((500, 1))),
     ValueError, r"^pilquay: X has shape \(500, 1\) and no axis is given: along the last axis "
     r"\(axis=-1, lfilter's default\) it is 500 channels of 1 sample; as scipy.signal.dlsim "
     r"reads its input, samples down the first axis \(axis=0\), it is 1 channel of 500 "
     r"samples\. Give the time axis: axis=0 or axis=-1$"),
    ("dlsim's layout, no axis, dask", lambda: pilquay.dask_filter(
        signal.StateSpace(*M2, dt=1), np.ones((20, 1, 1))),
     ValueError, r"X has shape \(20, 1, 1\) and no axis.*20 channels of 1 sample"),
    ("a transfer function's (b, a, x)", lambda: pilquay.filter(*BUTTER3, np.ones(10)),
     TypeError, r"given 3 arguments by position.*A transfer function's filter\(b, a, x\) is "
     r"pilquay\.lfilter\(b, a, x\)"),
    ("sosfilt's zi with axis=-1", lambda: pilquay.sosfilt(
        signal.butter(4, 0.2, output="sos"), np.ones((3, 50)), axis=-1, zi=np.zeros((2, 2, 3))),
     ValueError, r"With axis=-1, an input with shape \(3, 50\)"),
    ("a stream's block with its channels on the other axis", lambda: [
        stream.process(np.ones((n, 2))) for stream in [pilquay.StreamFilter(M2)]
        for n in (100, 50)],
     pilquay.PilquayError, r"The stream has 100 channels, this block has 50\. Along axis=-1 this "
     r"block of shape \(50, 2\) holds 50 channels of 2 samples; for samples along axis 0, make "
     r"the stream with axis=0\.$"),
    ("lfilter_zi with a transfer function", lambda: pilquay.filter(
        signal.dlti(*BUTTER3, dt=1), np.ones(5), zi=signal.lfilter_zi(*BUTTER3)),
     ValueError, r"a zi for a transfer function or zeros/poles/gain system would be the states "
     r"of the cascade of second-order sections.*not lfilter's.*ss_from_sos"),
    ("zeros, poles and gain with a zi, dask", lambda: pilquay.dask_filter(
        signal.dlti(*signal.tf2zpk(*BUTTER3), dt=1), np.ones(5), zi=np.zeros(3)),
     ValueError, r"a zi for a transfer function"),
    ("a stream of a transfer function from a zi", lambda: pilquay.StreamFilter(
        signal.dlti(*BUTTER3, dt=1), zi=np.zeros(3)), ValueError, r"a zi for a transfer function"),
    ("a stream of a transfer function reset to a zi", lambda: pilquay.StreamFilter(
        signal.dlti(*BUTTER3, dt=1)).reset(np.zeros(3)), ValueError, r"a zi for a transfer"),
    ("steady states of a transfer function", lambda: pilquay.steady_state_zi(
        signal.dlti(*BUTTER3, dt=1)), ValueError, r"^pilquay: steady states for a transfer"),
    ("dlsim's (zeros, poles, gain, dt)", lambda: pilquay.filter(([0.5], [0.9], 1.0, 1.0),
                                                                [1.0, 0, 0, 0]),
     TypeError, r"^pilquay: the 4-tuple \(\[0\.5\], \[0\.9\], 1\.0, 1\.0\) has an A that is "
     r"neither a square matrix nor a scalar.*As \(A, B, C, D\), this filter's reading: "
     r"A = \[0\.5\], B = \[0\.9\], C = 1\.0, D = 1\.0\. As dlsim's \(zeros, poles, gain, dt\): "
     r"zeros \[0\.5\], poles \[0\.9\], gain 1\.0, dt 1\.0\."),
    ("dlsim's reading of a longer A", lambda: pilquay.StreamFilter(
        (np.array([0.5, 0.5]), [1.0, 1.0], [1.0, 1.0], 1.0)), TypeError, r"zeros \[0\.5, 0\.5\]"),
    ("threads -2", lambda: pilquay.filter(M2, np.ones(4), threads=-2),
     ValueError, r"threads must be a positive whole number or -1 \(every core\), not -2"),
]


@pytest.mark.parametrize("case,call,error,words", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_say_what_is_taken(case, call, error, words):
    with pytest.raises(error, match=words):
        call()


@pytest.mark.parametrize("variable,value", [("PILQUAY_THREADS", "0"), ("PILQUAY_THREADS", "-2"),
                                            ("PILQUAY_THREADS", "four"),
                                            ("PILQUAY_KERNELS", "quick")])
def test_environment_errors_name_the_variable(monkeypatch, variable, value):
    monkeypatch.setenv(variable, value)
    for call in (lambda: pilquay.filter(M2, np.ones(4)),
                 lambda: pilquay.StreamFilter(M2).process(np.ones(4)),
                 lambda: pilquay.dask_filter(M2, np.ones(4))):
        with pytest.raises(ValueError, match=f"environment variable {variable} must be"):
            call()


def test_a_wrong_system_is_reported_before_a_zi_that_does_not_fit():
    with pytest.raises(pilquay.PilquayError, match="A must be square"):
        pilquay.filter((np.ones((2, 3)), np.ones(2), np.ones(3), 1.0), np.ones(4), zi=np.zeros(5))


def test_a_zi_of_each_channels_states_or_the_same_for_every_channel(rng):
    """With axis=0 on as many channels as states, steady_state_zi's states
    reshaped as the refusal says hold every channel still, as do the
    states of every channel; axis=-1 given keeps a (samples, 1) X as many
    one-sample channels."""
    X = np.ones((48000, 2))
    zi = pilquay.steady_state_zi(BUTTER2)
    for z in (zi.reshape(2, 1), np.repeat(zi[:, None], 2, axis=1)):
        Y, _ = pilquay.filter(BUTTER2, X, zi=z, axis=0)
        np.testing.assert_allclose(Y[0], [1.0, 1.0], rtol=1e-12)
    tf = signal.dlti(*BUTTER3, dt=1)
    Y, zf = pilquay.filter(tf, np.ones((500, 1)), axis=-1)
    assert zf.shape == (500, 3)
    assert_same_bits(pilquay.filter(tf, np.ones((500, 1)), axis=0)[0][:, 0],
                     pilquay.filter(tf, np.ones(500))[0])


def test_the_summary_line_and_first_example_say_filter_returns_a_pair():
    """lfilter returns y alone without a zi; filter always returns (Y, zf),
    and says so where a SciPy user reads first."""
    doc = pilquay.filter.__doc__
    assert "(Y, zf)" in doc.splitlines()[0]
    first = next(line for line in doc.splitlines() if line.strip().startswith(">>> y"))
    assert first.strip().startswith(">>> y, zf = pilquay.filter(")
    assert "y, zf = pilquay.filter(" in pilquay.__doc__.split("Examples")[1].split("\n\n")[1]


def wander(system, zi, x0, samples):
    """How far the output of a constant x0 started from zi moves over the
    samples, for the error of zi alone: C·(z_k − zi) = C·Σ_{m<k} A^m·r with
    r = A·zi + B·x0 − zi, the residual of one step in long double. The
    filter carries r on a zero input, so the rounding of the level itself
    (about 1e-13 over 10⁴ samples of a narrow filter) does not enter."""
    A, B, C, D = system
    w = np.longdouble
    r = A.astype(w) @ zi.astype(w) + B[:, 0].astype(w) * w(x0) - zi.astype(w)
    steps, _ = pilquay.filter(system, np.zeros(samples), zi=r.astype(np.float64))
    return float(np.max(np.abs(np.cumsum(steps)))) / abs(x0)


@pytest.mark.skipif(np.finfo(np.longdouble).eps >= 1e-18,
                    reason="long double is no wider than double here")
@pytest.mark.parametrize("sos", [signal.butter(8, 5, fs=500, output="sos"),
                                 signal.butter(12, [2, 5], btype="band", fs=500, output="sos")],
                         ids=["butter(8, 5 Hz, fs=500)", "butter(12, [2, 5] Hz, fs=500) band-pass"])
def test_steady_states_of_sections_hold_as_well_as_sosfilt_zi(sos):
    """I − A of these cascades is singular to 12 and 17 digits, where a
    whole solve's states wander by 1e-7 and 0.3 of the input; solved
    section by section they hold to 1e-14 over 10⁴ samples, no worse than
    sosfilt_zi's."""
    system = pilquay.ss_from_sos(sos)
    for x0 in (1.0, -3.7):
        zi = pilquay.steady_state_zi(system, x0)
        ours = wander(system, zi, x0, 10_000)
        assert ours <= 1e-14
        assert ours <= wander(system, signal.sosfilt_zi(sos).ravel() * x0, x0, 10_000)


def test_a_dlti_is_converted_once_and_again_when_it_changes(monkeypatch, rng):
    from pilquay import _systems
    converted = []
    convert = _systems._convert
    monkeypatch.setattr(_systems, "_convert", lambda *a: converted.append(1) or convert(*a))
    x = rng.standard_normal(40)
    tf = signal.dlti(*signal.butter(4, 0.2), dt=1)
    first = [pilquay.filter(tf, x)[0] for _ in range(3)]
    assert len(converted) == 1
    assert_same_bits(first[2], first[0])
    # A changed system is converted again: set, or changed in place.
    tf.num = signal.butter(4, 0.3)[0]
    assert_same_bits(pilquay.filter(tf, x)[0],
                     pilquay.filter(signal.dlti(tf.num, tf.den, dt=1), x)[0])
    zpk = signal.dlti(*signal.butter(3, 0.2, output="zpk"), dt=1)
    before = pilquay.filter(zpk, x)[0]
    zpk.zeros[:] = -0.5
    assert not np.array_equal(pilquay.filter(zpk, x)[0], before)
    assert len(converted) == 5
