"""The front's call forms: systems as tuples or scipy objects, the time axis,
zi broadcast to every channel, pure gains, steady states, call options and
the sentences that errors gain."""
import pickle

import numpy as np
import pytest
from scipy import signal

import pilquay
from conftest import assert_same_bits, random_system


@pytest.fixture(params=[False, True], ids=["real", "complex"])
def system_and_signal(request, rng):
    A, B, C, D = random_system(rng, 3, request.param)
    X = rng.standard_normal((9, 4))
    zi = rng.standard_normal((3, 4))
    return (A, B, C, D), X, zi


def test_every_system_form_gives_the_bits_of_the_four_matrices(system_and_signal):
    (A, B, C, D), X, zi = system_and_signal
    Y, zf = pilquay.filter(A, B, C, D, X, zi)
    forms = {
        "tuple": lambda: pilquay.filter((A, B, C, D), X, zi),
        "list": lambda: pilquay.filter([A, B, C, D], X, zi=zi),
        "StateSpace dt=1": lambda: pilquay.filter(signal.StateSpace(A, B, C, D, dt=1), X, zi),
        "StateSpace dt=0.1": lambda: pilquay.filter(signal.StateSpace(A, B, C, D, dt=0.1), X, zi),
        "named system": lambda: pilquay.filter(system=(A, B, C, D), X=X, zi=zi),
        "named matrices": lambda: pilquay.filter(A=A, B=B, C=C, D=D, X=X, zi=zi),
        "four and a named X": lambda: pilquay.filter(A, B, C, D, X=X, zi=zi),
    }
    for name, call in forms.items():
        Yf, zff = call()
        assert_same_bits(Yf, Y), name
        assert_same_bits(zff, zf), name


def test_discrete_transfer_function_is_converted_to_state_space(rng):
    tf = signal.dlti([1.0, 0.5], [1.0, -0.25, 0.125])
    ss = tf.to_ss()
    X = rng.standard_normal((12, 2))
    Y, zf = pilquay.filter(tf, X)
    Yss, zfss = pilquay.filter(ss.A, ss.B, ss.C, ss.D, X)
    assert_same_bits(Y, Yss)
    assert_same_bits(zf, zfss)


@pytest.mark.parametrize("system,error,text", [
    (signal.StateSpace(0.5, 1.0, 1.0, 2.0), ValueError, "continuous-time"),
    (signal.TransferFunction([1.0], [1.0, 2.0]), ValueError, "continuous-time"),
    ("ABCD", TypeError, "not str"),
    ((0.5, 1.0, 1.0, 2.0, 0.0), TypeError, "got 5 items"),
], ids=["continuous StateSpace", "continuous TransferFunction", "string", "five matrices"])
def test_systems_of_another_kind_are_refused(system, error, text):
    with pytest.raises(error, match=text):
        pilquay.filter(system, np.ones(3))


@pytest.mark.parametrize("shape", [(6, 4), (6, 2, 3), (6, 0)], ids=["2-d", "3-d", "no channels"])
@pytest.mark.parametrize("zi_complex", [False, True], ids=["real zi", "complex zi"])
def test_one_zi_for_every_channel(rng, shape, zi_complex):
    """A scalar, an n-vector or an n x 1 column repeated for every channel
    gives the bits of the full zi that repeats it; zf is then n x channels."""
    A, B, C, D = random_system(rng, 2)
    X = rng.standard_normal(shape)
    channels = int(np.prod(shape[1:]))
    v = rng.standard_normal(2) + (1j * rng.standard_normal(2) if zi_complex else 0)
    for given, full in [(v[0], np.full((2, channels), v[0])),
                        (v, np.repeat(v[:, None], channels, axis=1)),
                        (v[:, None], np.repeat(v[:, None], channels, axis=1))]:
        Y, zf = pilquay.filter((A, B, C, D), X, zi=given)
        Yf, zff = pilquay.filter((A, B, C, D), X, zi=full)
        assert_same_bits(Y, Yf)
        assert_same_bits(zf, zff)
        assert zf.shape == (2, channels)


def test_a_full_zi_keeps_its_shape_in_zf(rng):
    """A zi that already fits passes as it is: zf of a real call keeps its
    shape, 1-d for one channel, N-d for N-d X."""
    A, B, C, D = random_system(rng, 2)
    assert pilquay.filter((A, B, C, D), rng.standard_normal(5), zi=np.ones(2))[1].shape == (2,)
    zi = rng.standard_normal((2, 2, 3))
    assert pilquay.filter((A, B, C, D), rng.standard_normal((5, 2, 3)), zi)[1].shape == (2, 2, 3)
    assert pilquay.filter((0.5, 1, 1, 2), [1.0, 2.0], zi=1.0)[1].shape == ()


def test_time_axis(rng):
    """Samples along any axis: Y keeps X's layout, zf's channels are the
    other axes in order, the first varying fastest."""
    A, B, C, D = random_system(rng, 2)
    X = rng.standard_normal((3, 7, 2))
    zi = rng.standard_normal((2, 3, 2))
    Y, zf = pilquay.filter((A, B, C, D), X, zi, axis=1)
    Yt, zft = pilquay.filter((A, B, C, D), np.moveaxis(X, 1, 0), zi)
    assert Y.shape == X.shape
    assert_same_bits(Y, np.moveaxis(Yt, 0, 1))
    assert_same_bits(zf, zft)
    Y, zf = pilquay.filter((A, B, C, D), X, axis=-2)
    Yc, zfc = pilquay.filter((A, B, C, D), X[:, :, 1].T)  # the second channel block
    assert_same_bits(Y[:, :, 1], Yc.T)
    assert_same_bits(zf[:, 3:], zfc)


@pytest.mark.parametrize("shape,axis", [((4, 3), 2), ((4, 3), -3), ((), 1), ((5,), 1)])
def test_an_axis_that_X_lacks_is_refused(shape, axis):
    with pytest.raises(np.AxisError, match="X: axis"):
        pilquay.filter((0.5, 1, 1, 2), np.ones(shape), axis=axis)


def test_pure_gain_from_empty_matrices():
    """Empty A, B and C are a system without states: outputs are the bare
    products D·x, so -1 times +0 stays -0."""
    x = np.array([1.0, 2.0, 0.0])
    for call in (lambda: pilquay.filter([], [], [], -2.0, x),
                 lambda: pilquay.filter(([], [], [], -2.0), x),
                 lambda: pilquay.filter(signal.StateSpace(np.zeros((0, 0)), np.zeros((0, 1)),
                                                          np.zeros((1, 0)), -2.0, dt=1), x)):
        Y, zf = call()
        assert_same_bits(Y, np.array([-2.0, -4.0, -0.0]))
        assert zf.shape == (0, 1)


FRONT_ERRORS = [
    # case, call, message, hint
    ("non-square A, default zi",
     lambda: pilquay.filter(np.ones((2, 3)), np.ones((2, 1)), np.ones((1, 2)), 1.0, np.ones(4)),
     "pilquay: A must be square.", "A is 2×3."),
    ("1-d A", lambda: pilquay.filter(([0.5, 0.5], [1.0, 1.0], [1.0, 1.0], 1.0), np.ones(4)),
     "pilquay: A must be square.", "A is 2×1."),
    ("short n-vector zi", lambda: pilquay.filter((0.5 * np.eye(3), np.ones(3), np.ones(3), 1.0),
                                                 np.ones((4, 5)), zi=np.zeros(2)),
     "pilquay: length(zi) must be equal to the number of columns of A.",
     "zi has 2 states per channel, A has 3 columns."),
    ("three matrices", lambda: pilquay.filter((0.5, 1.0, 1.0), np.ones(4)),
     "Incorrect number of inputs.", "The module takes 6 operands, got 5."),
    ("steady state, B rows", lambda: pilquay.steady_state_zi((0.5 * np.eye(2), np.ones(3),
                                                              np.ones(2), 1.0)),
     "pilquay: A and B must have the same number of rows.", "A has 2 rows, B has 3 rows."),
    ("stream, B rows", lambda: pilquay.StreamFilter(0.5 * np.eye(2), np.ones(3), np.ones(2), 1.0),
     "pilquay: A and B must have the same number of rows.", "A has 2 rows, B has 3 rows."),
    ("stream, zi length", lambda: pilquay.StreamFilter((0.5 * np.eye(2), np.ones(2), np.ones(2),
                                                        1.0), zi=np.zeros((3, 4))),
     "pilquay: length(zi) must be equal to the number of columns of A.",
     "zi has 3 states per channel, A has 2 columns."),
]


@pytest.mark.parametrize("case,call,message,hint", FRONT_ERRORS, ids=[e[0] for e in FRONT_ERRORS])
def test_errors_report_the_users_mistake_with_its_sizes(case, call, message, hint):
    """The module's report of what the user passed, not of what the front
    made of it; a stream and steady_state_zi report at once, without any
    signal."""
    with pytest.raises(pilquay.PilquayError) as info:
        call()
    assert (info.value.message, info.value.hint) == (message, hint)
    assert str(info.value) == message + " " + hint


def test_errors_cross_processes_whole():
    """Cluster workers send errors back pickled."""
    e = pickle.loads(pickle.dumps(pilquay.PilquayError("x:y:Z", "Msg.", "Hint.")))
    assert (e.identifier, e.message, e.hint, str(e)) == ("x:y:Z", "Msg.", "Hint.", "Msg. Hint.")


@pytest.mark.parametrize("complex_system", [False, True], ids=["real", "complex"])
@pytest.mark.parametrize("x0", [1.0, -2.5, 0.5 + 2j])
def test_steady_state_holds_a_constant_input(rng, complex_system, x0):
    system = random_system(rng, 4, complex_system)
    zi = pilquay.steady_state_zi(system, x0)
    assert zi.shape == (4,)
    Y, zf = pilquay.filter(system, np.full((50, 2), x0), zi=zi)
    level = (system[2] @ zi)[0] + system[3][0, 0] * x0
    np.testing.assert_allclose(Y, np.full((50, 2), level), rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(zf, np.repeat(zi[:, None], 2, axis=1), rtol=1e-12, atol=1e-12)


def test_steady_state_of_other_systems(rng):
    ss = signal.StateSpace(*random_system(rng, 2), dt=1)
    assert_same_bits(pilquay.steady_state_zi(ss), pilquay.steady_state_zi((ss.A, ss.B, ss.C, ss.D)))
    assert pilquay.steady_state_zi(([], [], [], 3.0)).shape == (0,)


def rotated(d, rng):
    Q, _ = np.linalg.qr(rng.standard_normal((len(d), len(d))))
    return Q @ np.diag(d) @ Q.T


@pytest.mark.parametrize("make", [lambda rng: np.eye(1),
                                  lambda rng: np.full((2, 2), 0.5),
                                  lambda rng: rotated([1.0, 0.5, -0.25], rng)],
                         ids=["integrator", "exactly singular", "singular to rounding"])
def test_steady_state_refused_where_I_minus_A_is_singular(rng, make):
    A = make(rng)
    n = A.shape[0]
    with pytest.raises(np.linalg.LinAlgError, match="I - A is singular"):
        pilquay.steady_state_zi((A, np.ones(n), np.ones(n), 0.0))


def test_call_options_reach_the_host_call_as_given(monkeypatch, rng):
    import pilquay._core as core
    seen = []
    real_run = core.run

    def spy(system, x, zi, *, threads, kernels):
        seen.append((threads, kernels))
        return real_run(system, x, zi, threads=threads, kernels=kernels)

    monkeypatch.setattr(core, "run", spy)
    X = rng.standard_normal((5, 2))
    pilquay.filter((0.5, 1, 1, 2), X)
    pilquay.filter((0.5, 1, 1, 2), X, threads=3)
    pilquay.filter(0.5, 1, 1, 2, X, kernels="reference", threads=1)
    assert seen == [(None, None), (3, None), (1, "reference")]