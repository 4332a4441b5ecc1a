"""Calls planned by the engine (channel blocks, sample tiles, threads,
results placed in Y and zf) give the bits and the errors of one whole
module call with the reference kernels, in every layout and path."""
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import pilquay
from pilquay import _call
from conftest import (KINDS, LAYOUTS, assert_error_as_one_call, assert_one_call_bits,
                      laid_out, live, one_call, random_system, same_bits)

CORES = len(os.sched_getaffinity(0))
# Samples of a tile (rows x channels), real and complex: a tile of c
# channels ends every TILE_SAMPLES // c - 8 rows. Tiles hold up to 16 channels
# where a channel's samples lie side by side and, on one thread, up to 64
# across the rows of X.
TILE_SAMPLES = {False: 1 << 15, True: 1 << 14}


def draw(rng, shape, is_complex):
    v = rng.standard_normal(shape)
    if is_complex:
        v = v + 1j * rng.standard_normal(shape)
    flat = v.reshape(-1)
    flat[::7] = -0.0
    flat[3::101] = np.inf
    flat[5::211] = np.nan
    return v


def check(rng, n, kind, layout, rows, channels, threads, kernels=("fast",)):
    system_c, x_c, zi_c = KINDS[kind]
    system = pilquay._core.system_operands(*random_system(rng, n, system_c))
    base = draw(rng, (rows, channels), x_c)
    zi_base = draw(rng, (n, channels), zi_c)
    x, axis = laid_out(base, layout)
    zi = laid_out(zi_base, layout)[0]
    expected = one_call(system, base, zi_base)
    before = live()
    for t, k in [(t, k) for t in threads for k in kernels]:
        y, zf = pilquay.filter(system, x, zi=zi, axis=axis, threads=t, kernels=k)
        assert y.shape == x.shape
        if layout in ("F", "C"):
            assert y.flags.c_contiguous == x.flags.c_contiguous  # X's memory order
        assert_one_call_bits((np.moveaxis(y, axis, 0), np.moveaxis(zf, axis, 0)), expected)
        del y, zf
    assert live() == before


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 1, 2, 3, 8, 17])
def test_tile_boundaries_give_the_bits_of_one_call(rng, n, kind, layout):
    """19 or 20 channels on one thread, ending one sample before, at or
    after a tile's end, on both modules (real Fortran columns are lent
    whole, in no tiles)."""
    is_complex = kind != "real"
    channels = 20 if layout.startswith("3-d") else 19
    across = layout not in ("F", "3-d, axis 2")
    rows = 2 * (TILE_SAMPLES[is_complex] // (channels if across else 16) - 8) + (n % 3) - 1
    check(rng, n, kind, layout, rows, channels, [1], ("fast", "reference"))


@pytest.mark.parametrize("layout", ["F", "C", "3-d, axis 1"])
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [0, 2, 8])
def test_every_thread_count_gives_the_bits_of_one_call(rng, n, kind, layout):
    """Large enough (2^20 samples) that 2, 3, 7 and 15 threads all split it,
    on uneven channel groups; -1 is every core."""
    check(rng, n, kind, layout, 16385, 66, sorted({1, 2, 3, 7, 15, CORES}) + [-1])


@pytest.mark.parametrize("kind", ["real", "all complex"])
def test_a_million_short_channels(rng, kind):
    check(rng, 2, kind, "F", 2, 1000003, sorted({1, 2, CORES}))


def test_a_system_without_states_on_c_order_and_threads():
    x = np.ascontiguousarray(np.ones((100000, 64)))
    y, zf = pilquay.filter((np.zeros((0, 0)), np.zeros((0, 1)), np.zeros((1, 0)), 1.5), x,
                           axis=0, threads=4)
    assert y.flags.c_contiguous and (y == 1.5).all() and zf.shape == (0, 64)


def test_results_come_in_the_memory_order_of_x(rng):
    for x in (rng.standard_normal((4, 4, 100)), np.asfortranarray(rng.standard_normal((5, 300)))):
        y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), x)
        assert y.strides == x.strides
        y.shape = (-1,) if x.flags.c_contiguous else y.shape  # a view, as lfilter's allows


BAD_CALLS = {
    "X and ZI columns": lambda s, x, zi: (s, x, zi[:, :-1]),
    "A not square": lambda s, x, zi: ((np.zeros((3, 2)),) + s[1:], x, zi),
    "zi rows": lambda s, x, zi: (s, x, zi[:2]),
    "D not 1x1": lambda s, x, zi: (s[:3] + (np.zeros((1, 2)),), x, zi),
}


@pytest.mark.parametrize("error", BAD_CALLS)
@pytest.mark.parametrize("kind", ["real", "all complex"])
@pytest.mark.parametrize("order", ["F", "C"])
def test_errors_are_those_of_one_call(rng, error, kind, order):
    system_c, x_c, zi_c = KINDS[kind]
    system = pilquay._core.system_operands(*random_system(rng, 3, system_c))
    x = np.array(draw(rng, (30000, 40), x_c), order=order)
    zi = draw(rng, (3, 40), zi_c)
    args = BAD_CALLS[error](system, x, zi)
    for threads in (1, 4):
        assert_error_as_one_call(*args, threads=threads)


CONCURRENT = [("real", (40, 64), "F"), ("real", (3000, 90), "C"), ("real", (300, 3), "F"),
              ("all complex", (2000, 17), "F"), ("complex input", (6, 5, 7), "C"),
              ("complex state", (50, 2), "F")]


def test_concurrent_calls_of_any_sizes_and_thread_counts(rng):
    """Many Python threads call at once, each with its own sizes and thread
    counts: every call succeeds with the bits of one thread."""
    cases = []
    for kind, shape, order in CONCURRENT:
        system_c, x_c, zi_c = KINDS[kind]
        system = pilquay._core.system_operands(*random_system(rng, 3, system_c))
        x = np.array(draw(rng, shape, x_c), order=order)
        zi = draw(rng, (3,) + shape[1:], zi_c)
        cases.append((system, x, zi, pilquay.filter(system, x, zi=zi, threads=1, axis=0)))
    failures = []

    def caller(k, start):
        r = np.random.default_rng(k)
        start.wait()
        for i in range(20):
            system, x, zi, (y1, zf1) = cases[(k + i) % len(cases)]
            threads = int(r.integers(1, 40))
            try:
                y, zf = pilquay.filter(system, x, zi=zi, threads=threads, axis=0)
                if not (same_bits(y, y1) and same_bits(zf, zf1)):
                    failures.append((k, i, threads, "other bits"))
            except BaseException as e:  # any failure is what this test looks for
                failures.append((k, i, threads, repr(e)))

    before = live()
    start = threading.Barrier(12)
    workers = [threading.Thread(target=caller, args=(k, start)) for k in range(12)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert failures == []
    assert live() == before


POOL = r"""
import os, resource, sys
import numpy as np, pilquay
x = np.ones((200000, 64))
y, _ = pilquay.filter((0.5, 1.0, 1.0, 2.0), x, axis=0, threads=2000)
cores = len(os.sched_getaffinity(0))
threads = len(os.listdir("/proc/self/task"))
assert threads <= cores, (threads, cores)
print("ok", threads, float(y[-1, -1]))
"""


def test_the_pool_holds_no_more_threads_than_the_cores():
    r = subprocess.run([sys.executable, "-c", POOL], capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert r.returncode == 0 and r.stdout.startswith("ok"), r.stdout + r.stderr


NO_THREADS = r"""
import resource
import numpy as np, pilquay
resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))  # no thread can start
y, zf = pilquay.filter((0.5, 1.0, 1.0, 2.0), np.ones((200000, 64)), axis=0, threads=8)
print("ok", float(y[-1, -1]))
"""


def test_threads_that_cannot_start_mean_fewer_threads():
    # RLIMIT_NPROC does not bind root: as root the call runs as nobody.
    user = 65534 if os.geteuid() == 0 else None
    r = subprocess.run([sys.executable, "-c", NO_THREADS], capture_output=True, text=True,
                       timeout=120, env=dict(os.environ, OPENBLAS_NUM_THREADS="1"), user=user)
    assert r.returncode == 0 and r.stdout.startswith("ok"), r.stdout + r.stderr
