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
    Y, zf = pilquay.filter(A, B, C, D, X, zi=zi, axis=0)
    forms = {
        "tuple": lambda: pilquay.filter((A, B, C, D), X, zi=zi, axis=0),
        "list": lambda: pilquay.filter([A, B, C, D], X, zi=zi, axis=0),
        "StateSpace dt=1": lambda: pilquay.filter(signal.StateSpace(A, B, C, D, dt=1), X, zi=zi, axis=0),
        "StateSpace dt=0.1": lambda: pilquay.filter(signal.StateSpace(A, B, C, D, dt=0.1), X, zi=zi, axis=0),
        "named system": lambda: pilquay.filter(system=(A, B, C, D), X=X, zi=zi, axis=0),
        "named matrices": lambda: pilquay.filter(A=A, B=B, C=C, D=D, X=X, zi=zi, axis=0),
        "four and a named X": lambda: pilquay.filter(A, B, C, D, X=X, zi=zi, axis=0),
    }
    for name, call in forms.items():
        Yf, zff = call()
        assert_same_bits(Yf, Y), name
        assert_same_bits(zff, zf), name


def test_transfer_functions_run_as_their_second_order_sections(rng):
    """A TransferFunction or ZerosPolesGain goes through tf2sos or zpk2sos
    and ss_from_sos (not the companion form): the same bits as that system,
    the values of lfilter, and zf of the filter's order."""
    tf = signal.dlti([1.0, 0.5], [1.0, -0.25, 0.125])
    X = rng.standard_normal((12, 2))
    Y, zf = pilquay.filter(tf, X, axis=0)
    Yss, zfss = pilquay.filter(pilquay.ss_from_sos(signal.tf2sos(tf.num, tf.den)), X, axis=0)
    assert_same_bits(Y, Yss)
    assert_same_bits(zf, zfss)
    assert zf.shape == (2, 2)
    np.testing.assert_allclose(Y, signal.lfilter(tf.num, tf.den, X, axis=0), rtol=1e-13, atol=1e-14)
    zpk = tf.to_zpk()
    Yz, _ = pilquay.filter(zpk, X, axis=0)
    assert_same_bits(Yz, pilquay.filter(pilquay.ss_from_sos(
        signal.zpk2sos(zpk.zeros, zpk.poles, zpk.gain)), X, axis=0)[0])


@pytest.mark.parametrize("system,error,text", [
    (signal.StateSpace(0.5, 1.0, 1.0, 2.0), ValueError, "continuous-time"),
    (signal.TransferFunction([1.0], [1.0, 2.0]), ValueError, "continuous-time"),
    ("ABCD", TypeError, "not str"),
    ((0.5, 1.0, 1.0), TypeError, "got a tuple of 3 items"),
    ([0.5, 1.0, 1.0, 2.0, 1.0, 0.0], TypeError, "got a list of 6 items"),
], ids=["continuous StateSpace", "continuous TransferFunction", "string", "three matrices",
        "six items"])
def test_systems_of_another_kind_are_refused(system, error, text):
    with pytest.raises(error, match=text):
        pilquay.filter(system, np.ones(3), axis=0)


@pytest.mark.parametrize("shape", [(6, 4), (6, 2, 3), (6, 0)], ids=["2-d", "3-d", "no channels"])
@pytest.mark.parametrize("zi_complex", [False, True], ids=["real zi", "complex zi"])
def test_one_zi_for_every_channel(rng, shape, zi_complex):
    """The n states with an extent of 1 for every channel axis give the
    bits of the full zi that repeats them; zf then has the full zi's
    shape."""
    A, B, C, D = random_system(rng, 2)
    X = rng.standard_normal(shape)
    full_shape = (2,) + shape[1:]
    v = rng.standard_normal(2) + (1j * rng.standard_normal(2) if zi_complex else 0)
    column = v.reshape((2,) + (1,) * (len(shape) - 1))
    Y, zf = pilquay.filter((A, B, C, D), X, zi=column, axis=0)
    Yf, zff = pilquay.filter((A, B, C, D), X, zi=np.broadcast_to(column, full_shape).copy(),
                             axis=0)
    assert_same_bits(Y, Yf)
    assert_same_bits(zf, zff)
    assert zf.shape == full_shape


def test_zf_has_the_states_layout_whatever_zi(rng):
    """zf has X's shape with the time axis replaced by n, whatever zi's
    spelling: 1-d for one channel, N-d for N-d X."""
    A, B, C, D = random_system(rng, 2)
    assert pilquay.filter((A, B, C, D), rng.standard_normal(5), zi=np.ones(2))[1].shape == (2,)
    assert pilquay.filter((A, B, C, D), rng.standard_normal(5))[1].shape == (2,)
    zi = rng.standard_normal((2, 2, 3))
    assert pilquay.filter((A, B, C, D), rng.standard_normal((5, 2, 3)), zi=zi, axis=0)[1].shape == (2, 2, 3)
    assert pilquay.filter((0.5, 1, 1, 2), [1.0, 2.0], zi=[1.0])[1].shape == (1,)


def test_time_axis(rng):
    """Samples along any axis: Y keeps X's layout, zf has X's with the time
    axis replaced by n."""
    A, B, C, D = random_system(rng, 2)
    X = rng.standard_normal((3, 7, 2))
    zi = rng.standard_normal((3, 2, 2))
    Y, zf = pilquay.filter((A, B, C, D), X, zi=zi, axis=1)
    Yt, zft = pilquay.filter((A, B, C, D), np.moveaxis(X, 1, 0), zi=np.moveaxis(zi, 1, 0), axis=0)
    assert Y.shape == X.shape and zf.shape == zi.shape
    assert_same_bits(Y, np.moveaxis(Yt, 0, 1))
    assert_same_bits(zf, np.moveaxis(zft, 0, 1))
    Y, zf = pilquay.filter((A, B, C, D), X, axis=-2)
    Yc, zfc = pilquay.filter((A, B, C, D), X[:, :, 1])  # the second channel block
    assert_same_bits(Y[:, :, 1], Yc)
    assert_same_bits(zf[:, :, 1], zfc)


@pytest.mark.parametrize("shape,axis", [((4, 3), 2), ((4, 3), -3), ((), 1), ((5,), 1)])
def test_an_axis_that_X_lacks_is_refused(shape, axis):
    with pytest.raises(np.AxisError, match="X: axis"):
        pilquay.filter((0.5, 1, 1, 2), np.ones(shape), axis=axis)


def test_pure_gain_from_empty_matrices():
    """Empty A, B and C are a system without states: outputs are the bare
    products D·x, so -1 times +0 stays -0."""
    x = np.array([1.0, 2.0, 0.0])
    for call in (lambda: pilquay.filter([], [], [], -2.0, x, axis=0),
                 lambda: pilquay.filter(([], [], [], -2.0), x, axis=0),
                 lambda: pilquay.filter(signal.StateSpace(np.zeros((0, 0)), np.zeros((0, 1)),
                                                          np.zeros((1, 0)), -2.0, dt=1), x, axis=0)):
        Y, zf = call()
        assert_same_bits(Y, np.array([-2.0, -4.0, -0.0]))
        assert zf.shape == (0,)


# The front's own refusals (zi's shape, the system's form) are in
# test_conventions.py.
FRONT_ERRORS = [
    # case, call, message, hint
    ("non-square A, default zi",
     lambda: pilquay.filter(np.ones((2, 3)), np.ones((2, 1)), np.ones((1, 2)), 1.0, np.ones(4), axis=0),
     "pilquay: A must be square.", "A is 2×3."),
    ("steady state, B rows", lambda: pilquay.steady_state_zi((0.5 * np.eye(2), np.ones(3),
                                                              np.ones(2), 1.0)),
     "pilquay: A and B must have the same number of rows.", "A has 2 rows, B has 3 rows."),
    ("stream, B rows", lambda: pilquay.StreamFilter(0.5 * np.eye(2), np.ones(3), np.ones(2), 1.0, axis=0),
     "pilquay: A and B must have the same number of rows.", "A has 2 rows, B has 3 rows."),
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
    Y, zf = pilquay.filter(system, np.full((50, 2), x0), zi=zi[:, None], axis=0)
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
    pilquay.filter((0.5, 1, 1, 2), X, axis=0)
    pilquay.filter((0.5, 1, 1, 2), X, threads=3, axis=0)
    pilquay.filter(0.5, 1, 1, 2, X, kernels="reference", threads=1, axis=0)
    assert seen == [(None, None), (3, None), (1, "reference")]
