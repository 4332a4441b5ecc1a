"""Complex calls that the binding runs on tiles (a block of channels x a run
of samples, each tile's final states the next tile's initial ones): the
bits, errors and host arrays of one call on the whole operands."""

import numpy as np
import pytest

import pilquay
from pilquay import _call
from conftest import (assert_error_as_through_ctypes, assert_same_bits, interrupt_during, live,
                      random_system)
from test_binding import BUILT

pytestmark = pytest.mark.skipif(not BUILT, reason="the binding is not built here (no pybind11)")

# The paths that run on tiles: X or the system complex, ZI of either kind.
KINDS = {
    # name: (system complex, X complex, zi complex)
    "all complex": (True, True, True),
    "complex system and X, real zi": (True, True, False),
    "real system, complex X": (False, True, False),
    "real system, complex X and zi": (False, True, True),
    "complex system, real X": (True, False, False),
    "complex system, real X, complex zi": (True, False, True),
}

LAYOUTS = {
    "fortran": np.asfortranarray,
    "c order": np.ascontiguousarray,
    "strided": lambda a: np.asfortranarray(np.repeat(a, 2, axis=0))[::2],
    "reversed": lambda a: np.ascontiguousarray(a[::-1, ::-1])[::-1, ::-1],
}

SPECIAL = np.array([-0.0, np.inf, -np.inf, np.nan, 0.0, -1e-310])


def draw(rng, shape, is_complex):
    """Random data with signed zeros, infinities, NaN and a subnormal among
    the parts, at places that differ between the real and imaginary parts."""
    def part(offset):
        a = rng.standard_normal(shape)
        flat = a.reshape(-1)
        flat[offset::97] = np.resize(SPECIAL, flat[offset::97].size)
        return a
    if not is_complex:
        return part(0)
    a = np.empty(shape, complex)
    a.real, a.imag = part(0), part(41)
    return a


def operands(rng, kind, rows, cols, n, layout="fortran"):
    system_complex, x_complex, zi_complex = KINDS[kind]
    system = pilquay._core.system_operands(*random_system(rng, n, system_complex))
    x = LAYOUTS[layout](draw(rng, (rows, cols), x_complex))
    zi = LAYOUTS[layout](draw(rng, (n, cols), zi_complex))
    return system, x, zi


def tile_rows(rows, cols):
    from pilquay import _binding
    extents = _binding.tile_extents(rows, cols)
    return None if extents is None else extents[0]


def assert_one_call_bits(system, x, zi, ctypes_path):
    """The binding's call equals one call through ctypes, on the fast and on
    the reference module, bit for bit and in layout; nothing left alive."""
    before = live()
    y, zf = _call.run(system, x, zi, threads=1)
    ctypes_path()
    for kernels in ("fast", "reference"):
        y0, zf0 = _call.run(system, x, zi, threads=1, kernels=kernels)
        assert_same_bits(y, y0)
        assert_same_bits(zf, zf0)
        assert (y.strides, zf.strides) == (y0.strides, zf0.strides)
    del y, zf, y0, zf0
    assert live() == before


def test_calls_that_pay_run_on_tiles_and_small_ones_do_not():
    assert tile_rows(10**5, 64) is not None
    assert tile_rows(10**6, 1) is not None
    assert tile_rows(1, 10**6) is not None
    assert tile_rows(100, 64) is None
    assert tile_rows(0, 10**6) is None and tile_rows(10**6, 0) is None


@pytest.mark.parametrize("cols", [1, 7, 64])
@pytest.mark.parametrize("extra", [-1, 0, 1, "1 tile + 5"])
@pytest.mark.parametrize("kind", KINDS)
def test_tile_boundaries_give_the_bits_of_one_call(rng, ctypes_path, kind, extra, cols):
    # k whole tiles and `extra` samples, k the fewest (at least 2) that run
    # on tiles.
    tile = tile_rows(1 << 20, cols)
    k = 2
    while tile_rows(k * tile - 1, cols) is None:
        k += 1
    rows = (k + 1) * tile + 5 if extra == "1 tile + 5" else k * tile + extra
    assert tile_rows(rows, cols) == tile
    assert_one_call_bits(*operands(rng, kind, rows, cols, 2), ctypes_path)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("n", [0, 1, 5])
@pytest.mark.parametrize("kind", KINDS)
def test_every_order_and_layout_gives_the_bits_of_one_call(rng, ctypes_path, kind, n, layout):
    rows = 2 * tile_rows(1 << 20, 7) + 3
    assert_one_call_bits(*operands(rng, kind, rows, 7, n, layout), ctypes_path)


@pytest.mark.parametrize("rows, cols", [(0, 64), (5000, 0), (1, 300000), (3, 20000)])
def test_no_samples_no_channels_and_short_channels(rng, ctypes_path, rows, cols):
    assert_one_call_bits(*operands(rng, "all complex", rows, cols, 2), ctypes_path)


def test_a_stream_with_a_held_complex_system_runs_on_tiles_alike(rng, ctypes_path):
    A, B, C, D = random_system(rng, 3, True)
    x = draw(rng, (3 * tile_rows(1 << 20, 5) + 1, 5), True)
    stream = pilquay.StreamFilter((A, B, C, D), axis=0)
    assert stream._held is not None
    half = x.shape[0] // 2
    parts = [stream.process(x[:half]), stream.process(x[half:])]
    ctypes_path()
    y, zf = pilquay.filter(A, B, C, D, x, axis=0, threads=1)
    assert_same_bits(np.concatenate(parts), y)
    assert_same_bits(stream.zf, zf)


def bad(rng, case):
    """A large complex call the module refuses."""
    system, x, zi = operands(rng, "all complex", 3 * tile_rows(1 << 20, 16), 16, 2)
    A, B, C, D = system
    if case == "A not square":
        system = (np.ones((2, 3)) + 0j, B, np.ones((1, 3)) + 0j, D)
    elif case == "zi rows":
        zi = np.zeros((3, 16), complex)
    elif case == "channels":
        zi = np.zeros((2, 15), complex)
    elif case == "D":
        system = (A, B, C, np.ones((2, 1)) + 0j)
    return system, x, zi


@pytest.mark.parametrize("case", ["A not square", "zi rows", "channels", "D"])
def test_errors_equal_those_of_one_call_and_leave_nothing_alive(rng, ctypes_path, case):
    system, x, zi = bad(rng, case)
    assert_error_as_through_ctypes(ctypes_path, system, x, zi)


def test_an_interrupt_during_a_tiled_call_leaves_nothing_alive(rng):
    A, B, C, D = random_system(rng, 8, True)
    x = np.asfortranarray(draw(rng, (100000, 16), True))  # tens of milliseconds on tiles
    assert tile_rows(*x.shape) is not None
    def call():
        pilquay.filter(A, B, C, D, x, threads=1, axis=0)
    assert interrupt_during(call, (0.0, 0.001, 0.004, 0.01), 0.3) == 4
