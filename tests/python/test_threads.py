"""Column blocks filtered on several threads give the bits, shapes and
errors of one call."""
import os
import threading

import numpy as np
import pytest

import pilquay
from pilquay import _call, _host_ownership, _split_over_threads
from pilquay._host import host
from conftest import KINDS, assert_same_bits, random_system, same_bits

CORES = len(os.sched_getaffinity(0))


@pytest.fixture(autouse=True)
def small_blocks(monkeypatch):
    """Split even small calls, into blocks of a few columns."""
    monkeypatch.setattr(_call, "_SPLIT_MIN_SAMPLES", 0)
    monkeypatch.setattr(_split_over_threads, "_BLOCK_MIN_SAMPLES", 1)


def draw(rng, shape, is_complex, order="F"):
    v = rng.standard_normal(shape)
    if is_complex:
        v = v + 1j * rng.standard_normal(shape)
    return np.array(v, order=order)


def operands(rng, kind, x_shape, order, n=3):
    system_c, x_c, zi_c = KINDS[kind]
    system = pilquay._core.system_operands(*random_system(rng, n, system_c))
    x = draw(rng, x_shape, x_c, order)
    x.reshape(-1, order="A")[::5] = -0.0
    zi = draw(rng, (n,) + x_shape[1:], zi_c)
    return system, x, zi


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("x_shape, order", [((40, 1), "F"), ((40, 3), "F"), ((40, 5), "C"),
                                            ((6, 3, 4), "F"), ((6, 3, 4), "C")])
def test_every_thread_count_gives_the_bits_of_one_call(rng, kind, x_shape, order):
    system, x, zi = operands(rng, kind, x_shape, order)
    y1, zf1 = _call.run(system, x, zi, threads=1)
    assert y1.shape == x.shape
    assert zf1.shape == (zi.shape if kind == "real" else (3, int(np.prod(x_shape[1:]))))
    before = host().vhLiveArrayCount()
    for threads in range(2, CORES + 1):
        y, zf = _call.run(system, x, zi, threads=threads)
        assert_same_bits(y, y1)
        assert_same_bits(zf, zf1)
        del y, zf
        if zi.size > 3:
            # The results' blocks go with the results (one channel is never
            # split).
            assert host().vhLiveArrayCount() == before


@pytest.mark.parametrize("kind", KINDS)
def test_a_million_short_channels(rng, kind, monkeypatch):
    monkeypatch.setattr(_split_over_threads, "_BLOCK_MIN_SAMPLES", 1 << 16)
    system, x, zi = operands(rng, kind, (2, 1000003), "F", n=2)
    y1, zf1 = _call.run(system, x, zi, threads=1)
    for threads in (2, CORES, -1):   # -1: every core
        y, zf = _call.run(system, x, zi, threads=threads)
        assert_same_bits(y, y1)
        assert_same_bits(zf, zf1)


ERRORS = {
    "X and ZI columns": lambda s, x, zi: (s, x, zi[:, :-1]),
    "A not square": lambda s, x, zi: ((np.zeros((3, 2)),) + s[1:], x, zi),
    "zi rows": lambda s, x, zi: (s, x, zi[:2]),
    "D not 1x1": lambda s, x, zi: (s[:3] + (np.zeros((1, 2)),), x, zi),
}


@pytest.mark.parametrize("error", ERRORS)
@pytest.mark.parametrize("kind", ["real", "all complex"])
def test_errors_are_those_of_one_call(rng, error, kind):
    args = ERRORS[error](*operands(rng, kind, (50, 9), "F"))
    outcomes = []
    for threads in (1, 4):
        with pytest.raises(pilquay.PilquayError) as caught:
            _call.run(*args, threads=threads)
        outcomes.append((caught.value.identifier, caught.value.message))
    assert outcomes[0] == outcomes[1]


def test_an_error_in_a_block_stops_the_rest_and_is_raised(rng, monkeypatch):
    system, x, zi = operands(rng, "real", (50, 40), "F")
    blocks = []

    def fail_third_block(step):
        if step == "block":
            blocks.append(step)
            if len(blocks) == 3:
                raise MemoryError("block three")

    monkeypatch.setattr(_host_ownership, "checkpoint", fail_third_block)
    before = host().vhLiveArrayCount()
    with pytest.raises(MemoryError, match="block three"):
        _call.run(system, x, zi, threads=4)
    assert host().vhLiveArrayCount() == before


def test_an_interrupted_submission_still_joins_its_worker(rng, monkeypatch):
    """KeyboardInterrupt can land inside pool.submit after the work is queued
    (while a new thread starts): the worker that runs it must not outlive
    the call, nor use what the call released."""
    # Blocks of ~1 ms, whole column groups of up to 8 channels each: at
    # least 4 blocks, so that 4 threads take part, with cores for them
    # whatever this machine has (a call takes no more threads than cores).
    system, x, zi = operands(rng, "real", (12500, 64), "F", n=8)
    monkeypatch.setattr(_split_over_threads, "cores", lambda: 4)
    real_pool = _split_over_threads._pool_now

    class InterruptedPool:
        def __init__(self, pool):
            self.pool, self.calls = pool, 0

        def __getattr__(self, name):
            return getattr(self.pool, name)

        def submit(self, fn, *args):
            future = self.pool.submit(fn, *args)
            self.calls += 1
            if self.calls == 2:
                raise KeyboardInterrupt("in submit")
            return future

    monkeypatch.setattr(_split_over_threads, "_pool_now", lambda: InterruptedPool(real_pool()))
    before = host().vhLiveArrayCount()
    for _ in range(5):
        with pytest.raises(KeyboardInterrupt):
            _call.run(system, x, zi, threads=4)
        assert host().vhLiveArrayCount() == before


CONCURRENT = [("real", (40, 64), "F"), ("real", (30, 9), "C"), ("real", (300, 3), "F"),
              ("all complex", (20, 17), "F"), ("complex input", (6, 5, 7), "C"),
              ("complex state", (50, 2), "F")]


def test_concurrent_calls_of_any_sizes_and_thread_counts(rng, monkeypatch):
    """Many Python threads call at once, each with its own sizes and thread
    counts, so the pool is asked to grow while other calls are using it:
    every call succeeds, with the bits of one thread."""
    cases = []
    for kind, shape, order in CONCURRENT:
        system, x, zi = operands(rng, kind, shape, order)
        cases.append((system, x, zi, pilquay.filter(system, x, zi=zi, threads=1, axis=0)))
    callers, calls_each = 16, 20
    failures = []

    def caller(k, start):
        r = np.random.default_rng(k)
        start.wait()
        try:
            for i in range(calls_each):
                c = (k + i) % len(cases)
                system, x, zi, (y1, zf1) = cases[c]
                # The first calls ask for pools of every size at once.
                threads = 2 + k if i == 0 else int(r.integers(1, 2 * callers))
                y, zf = pilquay.filter(system, x, zi=zi, threads=threads, axis=0)
                if not (same_bits(y, y1) and same_bits(zf, zf1)):
                    failures.append(f"{CONCURRENT[c]}, threads={threads}: other bits")
        except BaseException as e:  # any failure is what this test looks for
            failures.append(f"{CONCURRENT[c]}, threads={threads}: {e!r}")

    before = host().vhLiveArrayCount()
    for _ in range(3):  # each round on a pool as a process's first calls meet it
        monkeypatch.setattr(_split_over_threads, "_pool", None)
        start = threading.Barrier(callers)
        workers = [threading.Thread(target=caller, args=(k, start)) for k in range(callers)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    assert failures == []
    assert host().vhLiveArrayCount() == before


@pytest.mark.parametrize("kind", ["real", "all complex"])
@pytest.mark.parametrize("order", ["F", "C"])
def test_blocks_of_full_size_give_the_bits_of_one_call(rng, kind, order, monkeypatch):
    """Blocks as large calls make them, whole groups and leftover channels,
    written in place into Y and zf: the bits of one thread at any count."""
    monkeypatch.setattr(_split_over_threads, "_BLOCK_MIN_SAMPLES", 1 << 12)
    width = host().column_group_width(host().module, 3, kind != "real")
    for channels in sorted({1 + width, 2 * width + 1, 67}):
        system, x, zi = operands(rng, kind, (5000, channels), order)
        y1, zf1 = _call.run(system, x, zi, threads=1)
        for threads in sorted({2, 3, 5, 8, CORES, 2 * CORES}):
            y, zf = _call.run(system, x, zi, threads=threads)
            assert_same_bits(y, y1)
            assert_same_bits(zf, zf1)
            assert y.flags.writeable and zf.flags.writeable


PLANS = [  # rows, cols, threads, strided rows, group width
    (100000, 64, 15, False, 8), (100000, 64, 15, False, 4), (100000, 64, 15, True, 4),
    (100000, 64, 15, False, 1), (1000000, 64, 15, False, 8), (10, 1000003, 15, False, 8),
    (100000, 9, 4, False, 1), (100000, 67, 6, True, 8), (3, 1 << 16, 2, False, 8),
]


@pytest.mark.parametrize("rows, cols, threads, strided, width", PLANS)
def test_blocks_are_even_and_use_no_idle_thread(rows, cols, threads, strided, width):
    """Blocks cover the columns once, in whole groups; no thread is given
    more groups than the fewest possible, and no fewer threads would finish
    as soon."""
    bounds, used = _split_over_threads.plan_blocks(rows, cols, threads, strided, width)
    assert bounds[0][0] == 0 and bounds[-1][1] == cols
    assert all(a[1] == b[0] for a, b in zip(bounds, bounds[1:]))
    unit = width * -(-8 // width) if strided else width
    assert all(c0 % unit == 0 and c1 > c0 for c0, c1 in bounds)
    units = -(-cols // unit)
    fewest = -(-units // threads)
    # Blocks in order, larger first, dealt to `used` threads as they free up.
    loads = [0] * used
    for c0, c1 in bounds:
        loads[loads.index(min(loads))] += -(-(c1 - c0) // unit)
    assert max(loads) == fewest
    assert used == -(-units // fewest) and used <= threads
    if strided:
        assert all(c1 - c0 >= 8 for c0, c1 in bounds[:-1])


def test_calls_take_only_idle_threads_and_never_more_than_the_cores():
    """A call's helpers are pool threads nobody has claimed, and together
    with the calling threads of split calls never more than the cores."""
    pool = _split_over_threads._Pool()
    assert pool.claim(7, 8) == 7   # its caller and 7 helpers: 8 cores
    assert pool.claim(7, 8) == 0   # every core filters: this call runs alone
    pool.release(0)
    pool.release(7)
    assert pool.claim(3, 8) == 3
    assert pool.claim(10, 8) == 3  # 8 cores less 3 helpers and 2 callers
    pool.release(3)
    assert pool.claim(10, 8) == 3  # again: the first call holds 4 cores
