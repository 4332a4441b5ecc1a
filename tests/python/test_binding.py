"""The compiled binding (pilquay._binding) against one whole module call:
the same bits, the same errors, nothing left in the host."""
import gc
import glob
import os

import numpy as np
import pytest

import pilquay
from pilquay import _call
from conftest import (KINDS, LAYOUTS, assert_error_as_one_call, assert_one_call_bits,
                      assert_same_bits, interrupt_during, laid_out, layout_fits, live, one_call,
                      random_system)

PACKAGE = os.path.dirname(pilquay.__file__)
BUILT = bool(glob.glob(os.path.join(PACKAGE, "_binding*.so")))
pytestmark = pytest.mark.skipif(not BUILT, reason="the binding is not built here (no pybind11)")


def test_the_binding_is_in_use_when_built():
    assert os.path.dirname(_call.binding().__file__) == PACKAGE


SHAPES = [(37, 5), (60,), (6, 4, 3), (20, 6), (70, 1), (1, 70), (0, 3), (9, 0), ()]
CASES = [(layout, shape) for layout in LAYOUTS for shape in SHAPES if layout_fits(layout, shape)]


def draw(rng, shape, is_complex, n):
    """Random values with signed zeros; without states (each output a
    product of its own sample), infinities and subnormals too, which a
    misplaced element would carry elsewhere."""
    a = np.asarray(rng.standard_normal(shape))
    if is_complex:
        a = np.asarray(a + 1j * rng.standard_normal(shape))
    flat = a.reshape(-1)
    flat[::5] = -0.0
    if n == 0:
        flat[3::11] = np.inf
        flat[1::13] = 5e-324
    return a


@pytest.mark.parametrize("layout, shape", CASES, ids=[f"{l} {s}" for l, s in CASES])
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 2])
def test_every_layout_gives_the_bits_of_one_call(rng, n, kind, layout, shape):
    """The call path's crossing (time first, as the conventions hand it over)
    on every layout of the one table; the engine's tiles and threads run the
    same table in test_engine.py."""
    system_complex, x_complex, zi_complex = KINDS[kind]
    system = pilquay._core.system_operands(*random_system(rng, n, system_complex))
    channels = int(np.prod(shape[1:])) if len(shape) > 1 else 1
    zi_shape = (n,) + shape[1:] if len(shape) > 1 else (n, 1)
    x, axis = laid_out(draw(rng, shape, x_complex, n), layout)
    zi, _ = laid_out(draw(rng, zi_shape, zi_complex, n), layout)
    if axis:   # the time-first views that filter hands over
        x, zi = np.moveaxis(x, axis, 0), np.moveaxis(zi, axis, 0)
    assert zi.size == n * channels
    before = live()
    y, zf = _call.run(system, x, zi, threads=1)
    assert y.shape == x.shape and y.flags.writeable
    assert_one_call_bits((y, zf), one_call(system, x, zi))
    del y, zf
    assert live() == before


def test_a_stream_with_held_system_equals_one_call(rng):
    A, B, C, D = random_system(rng, 3)
    x = rng.standard_normal((200, 2))
    zi = rng.standard_normal((3, 2))
    y, zf = pilquay.filter(A, B, C, D, x, zi=zi, axis=0)
    stream = pilquay.StreamFilter((A, B, C, D), zi=zi, axis=0)
    assert stream._held is not None
    parts = [stream.process(x[k:k + 64]) for k in range(0, 200, 64)]
    assert_same_bits(np.concatenate(parts), y)
    assert_same_bits(stream.zf, zf)
    A[0, 0] = 1e300  # the stream checked and copied its system
    assert_same_bits(stream.process(x[:5]), pilquay.filter(
        stream._system, x[:5], zi=zf, axis=0)[0])


# Operands that pilquay._conventions.as_double would convert or refuse: the
# binding converts none of them (one rule, in Python).
NOT_DOUBLE = {
    "longdouble X": lambda ops: ops.__setitem__(4, ops[4].astype(np.longdouble)),
    "clongdouble zi": lambda ops: ops.__setitem__(5, ops[5].astype(np.clongdouble)),
    "big-endian A": lambda ops: ops.__setitem__(0, ops[0].astype(">f8")),
    "float32 B": lambda ops: ops.__setitem__(1, ops[1].astype(np.float32)),
    "complex64 X": lambda ops: ops.__setitem__(4, ops[4].astype(np.complex64)),
    "int D": lambda ops: ops.__setitem__(3, np.ones((1, 1), dtype=np.int64)),
    "a list for X": lambda ops: ops.__setitem__(4, ops[4].tolist()),
}


@pytest.mark.parametrize("held", [False, True], ids=["tuple", "held system"])
@pytest.mark.parametrize("case", NOT_DOUBLE)
def test_operands_of_other_dtypes_are_refused_not_converted(rng, case, held):
    ops = list(pilquay._core.system_operands(*random_system(rng, 2))) + [
        rng.standard_normal((30, 3)), rng.standard_normal((2, 3))]
    NOT_DOUBLE[case](ops)

    def call():
        _call.run(tuple(ops[:4]), ops[4], ops[5], held=_call.hold(ops[:4]) if held else None)
    before = live()
    with pytest.raises(TypeError, match=r"^pilquay: the binding takes native float64 or "
                                        r"complex128 arrays, not \S+ \(pilquay\._conventions"):
        call()
    gc.collect()
    assert live() == before


def test_a_stream_pickled_or_copied_midway_goes_on_alike(rng):
    import copy
    import pickle
    A, B, C, D = random_system(rng, 2, True)
    x = rng.standard_normal(100)
    stream = pilquay.StreamFilter((A, B, C, D))
    stream.process(x[:40])
    for other in (pickle.loads(pickle.dumps(stream)), copy.deepcopy(stream)):
        assert other._held is not None
        assert_same_bits(other.process(x[40:]), pilquay.filter(A, B, C, D, x)[0][40:])


BAD_CALLS = {
    # name: (system, x, zi)
    "A not square": ((np.ones((2, 3)), np.ones((2, 1)), np.ones((1, 3)), np.ones((1, 1))),
                     np.ones((4, 1)), np.zeros((3, 1))),
    "zi rows": ((0.5 * np.eye(2), np.ones((2, 1)), np.ones((1, 2)), np.ones((1, 1))),
                np.ones((4, 1)), np.zeros((3, 1))),
    "channels": ((0.5 * np.eye(2), np.ones((2, 1)), np.ones((1, 2)), np.ones((1, 1))),
                 np.ones((4, 3)), np.zeros((2, 2))),
    "D": ((0.5 * np.eye(2), np.ones((2, 1)), np.ones((1, 2)), np.ones((2, 1))),
          np.ones((4, 1)) + 1j, np.zeros((2, 1))),
}


@pytest.mark.parametrize("case", BAD_CALLS)
def test_errors_equal_one_call_and_leave_nothing_alive(case):
    system, x, zi = BAD_CALLS[case]
    system = tuple(np.asarray(m, dtype=float) for m in system)
    assert_error_as_one_call(system, x, zi)


def test_an_operand_the_host_cannot_hold_is_a_memory_error():
    # A copied operand larger than any machine holds: the host refuses it
    # before the call, and the operands made before it are released.
    huge = np.lib.stride_tricks.as_strided(np.zeros(1), shape=(1 << 30, 1 << 22), strides=(0, 0))
    before = live()
    with pytest.raises(MemoryError, match="^pilquay: "):
        _call.run((0.5 * np.ones((1, 1)),) * 4, np.zeros((0, 1 << 22)), huge)
    assert live() == before


@pytest.mark.parametrize("threads", [1, 4])
def test_an_interrupt_during_a_call_leaves_nothing_alive(rng, threads):
    """SIGINT while the module runs without the interpreter lock: the
    KeyboardInterrupt lands once the call is back in Python, where no host
    array may be left without an owner that dies with the exception."""
    A, B, C, D = random_system(rng, 8)
    x = rng.standard_normal((200000, 8))  # some milliseconds
    zi = np.zeros((8, 8))
    def call():
        pilquay.filter(A, B, C, D, x, zi=zi, threads=threads, axis=0)
    assert interrupt_during(call, (0.0, 0.0005, 0.001, 0.002, 0.004), 0.2) == 5
