"""pilquay.filter against independent peers, its conversions and its errors."""
from fractions import Fraction

import numpy as np
import pytest
from scipy import signal

import pilquay
from conftest import KINDS, assert_same_bits, dlsim_reference, random_system


def draw(rng, shape, is_complex):
    v = rng.standard_normal(shape)
    return v + 1j * rng.standard_normal(shape) if is_complex else v


def rel_error(got, ref):
    return np.abs(got - ref).max() / np.abs(ref).max()


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", range(1, 9))
def test_agrees_with_dlsim(rng, kind, n):
    system_c, x_c, zi_c = KINDS[kind]
    A, B, C, D = random_system(rng, n, system_c)
    X = draw(rng, (300, 4), x_c)
    zi = draw(rng, (n, 4), zi_c)
    Y, zf = pilquay.filter(A, B, C, D, X, zi=zi, axis=0)
    Yr, zfr = dlsim_reference(A, B, C, D, X, zi)
    assert Y.dtype == (complex if (system_c or x_c or zi_c) else float)
    for c in range(X.shape[1]):
        assert rel_error(Y[:, c], Yr[:, c]) < 1e-12
        assert rel_error(zf[:, c], zfr[:, c]) < 1e-12


@pytest.mark.parametrize("system_c", [False, True], ids=["real system", "complex system"])
@pytest.mark.parametrize("n", [1, 2, 3])
def test_agrees_with_lfilter_after_ss2tf(rng, n, system_c):
    """The transfer function filters the zero-state response; the response to
    the initial states, C·A^k·zi, is added by a plain numpy loop."""
    A, B, C, D = random_system(rng, n, system_c)
    X = draw(rng, (400, 3), system_c)
    zi = draw(rng, (n, 3), system_c)
    num, den = signal.ss2tf(A, B, C, D)
    Y, _ = pilquay.filter(A, B, C, D, X, zi=zi, axis=0)
    for c in range(X.shape[1]):
        free, z = np.empty(X.shape[0], dtype=complex), zi[:, c].astype(complex)
        for k in range(X.shape[0]):
            free[k] = (C @ z)[0]
            z = A @ z
        ref = signal.lfilter(num[0], den, X[:, c]) + free
        assert rel_error(Y[:, c], ref) < 1e-12


def test_differences_from_dlsim_are_rounding_order(rng):
    """The module sums every product in a fixed order (each sum from +0, in
    increasing index, the feed-through added last); dlsim's matrix products
    sum in the order of its linear-algebra library. The two then differ in
    the last bits only because they round in a different order: the module
    equals, bit for bit, a plain float recursion in its own order, and both
    it and dlsim lie within rounding distance of the exactly computed
    result (rational arithmetic, rounded once)."""
    n, samples = 4, 60
    A, B, C, D = random_system(rng, n)
    x = rng.standard_normal(samples)
    zi = rng.standard_normal(n)

    y_fixed, z = [], list(zi)
    for k in range(samples):
        s = 0.0
        for j in range(n):
            s = s + C[0, j] * z[j]
        y_fixed.append(s + D[0, 0] * x[k])
        az = []
        for i in range(n):
            t = 0.0
            for j in range(n):
                t = t + A[i, j] * z[j]
            az.append(t)
        z = [az[i] + (0.0 + B[i, 0] * x[k]) for i in range(n)]

    F = lambda v: Fraction(float(v))  # noqa: E731
    y_exact, ze = [], [F(v) for v in zi]
    for k in range(samples):
        y_exact.append(float(sum(F(C[0, j]) * ze[j] for j in range(n)) + F(D[0, 0]) * F(x[k])))
        ze = [sum(F(A[i, j]) * ze[j] for j in range(n)) + F(B[i, 0]) * F(x[k]) for i in range(n)]

    Y, _ = pilquay.filter(A, B, C, D, x, zi=zi, axis=0)
    _, y_dlsim, _ = signal.dlsim((A, B, C, D, 1), x, x0=zi)
    assert_same_bits(Y, np.array(y_fixed))
    exact = np.array(y_exact)
    assert rel_error(Y, exact) < 1e-13
    assert rel_error(y_dlsim[:, 0], exact) < 1e-13


CONVERSIONS = [
    ("int64", np.array([[1], [0], [-2], [3]], dtype=np.int64)),
    ("int8", np.array([[1], [0], [-2], [3]], dtype=np.int8)),
    ("bool", np.array([[True], [False], [True], [True]])),
    ("float32", np.array([[0.1], [0.2], [-3.5], [7.25]], dtype=np.float32)),
]


@pytest.mark.parametrize("name,x", CONVERSIONS, ids=[c[0] for c in CONVERSIONS])
def test_numeric_inputs_are_filtered_as_float64(name, x):
    A = np.array([[0.5, 0.25], [-0.125, 0.75]], dtype=x.dtype if name != "bool" else float)
    Y, zf = pilquay.filter(A, [[1], [2]], [[1, -1]], 2, x, zi=np.array([[1], [0]], dtype=x.dtype), axis=0)
    Y64, zf64 = pilquay.filter(A.astype(float), [[1.0], [2.0]], [[1.0, -1.0]], 2.0,
                               x.astype(float), zi=np.array([[1.0], [0.0]]), axis=0)
    assert Y.dtype == np.float64
    assert_same_bits(Y, Y64)
    assert_same_bits(zf, zf64)


def test_complex64_is_filtered_as_complex128():
    x = np.array([1 + 2j, -0.5j, 3], dtype=np.complex64)
    Y, zf = pilquay.filter(0.5, 1, 1, 2, x, zi=[0], axis=0)
    Y128, zf128 = pilquay.filter(0.5, 1, 1, 2, x.astype(np.complex128), zi=[0], axis=0)
    assert Y.dtype == np.complex128
    assert_same_bits(Y, Y128)
    assert_same_bits(zf, zf128)


def test_shapes(rng):
    """1-d X is one channel; N-d X keeps its shape, its channels being every
    index after the first; zi defaults to zeros; zf has X's shape with the
    time axis replaced by n."""
    A, B, C, D = random_system(rng, 2)
    x = rng.standard_normal(7)
    Y, zf = pilquay.filter(A, B, C, D, x, axis=0)
    assert Y.shape == (7,) and zf.shape == (2,)
    Yz, zfz = pilquay.filter(A, B, C, D, x, zi=np.zeros(2), axis=0)
    assert_same_bits(Y, Yz)
    assert_same_bits(zf, zfz)

    X = rng.standard_normal((5, 2, 3))
    zi = rng.standard_normal((2, 2, 3))
    Y, zf = pilquay.filter(A, B, C, D, X, zi=zi, axis=0)
    assert Y.shape == (5, 2, 3) and zf.shape == (2, 2, 3)
    Y2, zf2 = pilquay.filter(A, B, C, D, X.reshape(5, 6, order="F"), zi=zi.reshape(2, 6, order="F"),
                             axis=0)
    assert_same_bits(Y, Y2.reshape(5, 2, 3, order="F"))
    assert_same_bits(zf, zf2.reshape(2, 2, 3, order="F"))
    # The same values in C order give the same channels.
    Yc, _ = pilquay.filter(A, B, C, D, np.ascontiguousarray(X), zi=np.ascontiguousarray(zi), axis=0)
    assert_same_bits(np.asfortranarray(Yc), Y)

    Y, zf = pilquay.filter(A, B, C, D, np.zeros((0, 3)), axis=0)
    assert Y.shape == (0, 3) and zf.shape == (2, 3)
    Y, zf = pilquay.filter(A, B, C, D, np.zeros((4, 0)), axis=0)
    assert Y.shape == (4, 0) and zf.shape == (2, 0)


def test_complex_paths_return_states_in_zis_layout(rng):
    A, B, C, D = random_system(rng, 2)
    X = rng.standard_normal((5, 2, 3)) + 0j
    zi = rng.standard_normal((2, 2, 3))
    Y, zf = pilquay.filter(A, B, C, D, X, zi=zi, axis=0)
    assert Y.shape == (5, 2, 3) and Y.dtype == complex
    assert zf.shape == (2, 2, 3) and zf.dtype == complex
    # Channel by channel, the same states as the channel alone.
    Y1, zf1 = pilquay.filter(A, B, C, D, X[:, 1, 2], zi=zi[:, 1, 2], axis=0)
    assert_same_bits(zf[:, 1, 2], zf1)


V = "vantor:dorvane:VokErr"
# A zi that does not fit X is the front's refusal: test_conventions.py.
ERRORS = [
    # case, changes to a valid 2-state call, identifier, message, the front's hint
    ("A square", dict(A=np.ones((3, 2)), B=np.ones((3, 1)), C=np.ones((1, 2)), zi=np.zeros((2, 1))),
     V, "pilquay: A must be square.", "A is 3×2."),
    ("D", dict(D=[1.0, 2.0]), V, "pilquay: D must be one-dimensional.",
     "D is 2×1, it must be 1×1."),
    ("D 2x2", dict(D=np.ones((2, 2))), V, "pilquay: D must be one-dimensional.",
     "D is 2×2, it must be 1×1."),
    ("D N-d", dict(D=np.ones((1, 1, 2))), V, "pilquay: D must be one-dimensional.",
     "D is 1×1×2, it must be 1×1."),
    ("B rows", dict(B=np.ones((3, 1))), V, "pilquay: A and B must have the same number of rows.",
     "A has 2 rows, B has 3 rows."),
    ("B column", dict(B=np.ones((2, 2))), V, "pilquay: B must be a column vector.",
     "B is 2×2, it must have one column."),
    ("B no column", dict(B=np.ones((2, 0))), V,
     "pilquay: B must have one column when the system has states.",
     "B is 2×0, it must have one column."),
    ("C row", dict(C=np.ones((2, 2))), V, "pilquay: C must be a row vector.",
     "C is 2×2, it must have one row."),
    ("C no row", dict(C=np.ones((0, 2))), V,
     "pilquay: C must have one row when the system has states.",
     "C is 0×2, it must have one row."),
    ("C columns", dict(C=np.ones((1, 3))), V,
     "pilquay: C must have the same number of columns as A.", "C has 3 columns, A has 2 columns."),
]


@pytest.mark.parametrize("case,changes,identifier,message,hint", ERRORS, ids=[e[0] for e in ERRORS])
def test_wrong_shapes_raise_the_modules_errors_with_the_sizes(case, changes, identifier, message,
                                                              hint):
    """The module's identifier and message stay as they are; the hint names
    the sizes, and str() is the message followed by the hint."""
    args = dict(A=0.5 * np.eye(2), B=np.ones((2, 1)), C=np.ones((1, 2)), D=1.0,
                X=np.ones((4, 1)), zi=np.zeros((2, 1)))
    args.update(changes)
    with pytest.raises(pilquay.PilquayError) as info:
        pilquay.filter(args["A"], args["B"], args["C"], args["D"], args["X"], zi=args["zi"], axis=0)
    assert isinstance(info.value, ValueError)
    assert info.value.identifier == identifier
    assert info.value.message == message
    assert info.value.hint == hint
    assert str(info.value) == message + " " + hint


def test_non_numeric_operand_is_a_type_error():
    with pytest.raises(TypeError, match="X must hold numbers"):
        pilquay.filter(0.5, 1, 1, 0, np.array(["a", "b"]), zi=[0], axis=0)


@pytest.mark.parametrize("order", ["C", "F"])
def test_complex_data_crosses_the_host_in_either_order(rng, order):
    """A pure gain of 1 returns every nonzero complex sample unchanged, so the
    interleaved copies into and out of the host keep each element in place."""
    X = np.array(rng.standard_normal((4, 3, 2)) + 1j * rng.standard_normal((4, 3, 2)), order=order)
    Y, _ = pilquay.filter(np.zeros((0, 0)), np.zeros((0, 1)), np.zeros((1, 0)), 1.0, X, axis=0)
    assert_same_bits(np.ascontiguousarray(Y), np.ascontiguousarray(X))


def test_calls_from_several_threads_at_once(rng):
    """ctypes lets go of the interpreter lock during a call, so a threaded
    scheduler runs calls side by side; each keeps its own request."""
    from concurrent.futures import ThreadPoolExecutor
    A, B, C, D = random_system(rng, 4)
    signals = [rng.standard_normal((20000, 3)) for _ in range(8)]
    alone = [pilquay.filter(A, B, C, D, x, axis=0) for x in signals]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda x: pilquay.filter(A, B, C, D, x, axis=0), signals))
    for (y1, z1), (y2, z2) in zip(alone, together):
        assert_same_bits(y1, y2)
        assert_same_bits(z1, z2)
