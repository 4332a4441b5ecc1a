"""Column blocks filtered on several threads give the bits, shapes and
errors of one call."""
import os

import numpy as np
import pytest

import pilquay
from pilquay import _call
from pilquay._host import host
from conftest import KINDS, assert_same_bits, random_system

CORES = len(os.sched_getaffinity(0))


@pytest.fixture(autouse=True)
def small_blocks(monkeypatch):
    """Split even small calls, into blocks of a few columns."""
    monkeypatch.setattr(_call, "_SPLIT_MIN_SAMPLES", 0)
    monkeypatch.setattr(_call, "_BLOCK_MIN_SAMPLES", 1)
    monkeypatch.setattr(_call, "_BLOCK_SAMPLES", 64)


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
        if zi.size > 3:
            # Gathered results are numpy's own: nothing stays in the host.
            # (One channel is never split.)
            assert host().vhLiveArrayCount() == before
        del y, zf


@pytest.mark.parametrize("kind", KINDS)
def test_a_million_short_channels(rng, kind, monkeypatch):
    monkeypatch.setattr(_call, "_BLOCK_SAMPLES", 1 << 16)
    system, x, zi = operands(rng, kind, (2, 1000003), "F", n=2)
    y1, zf1 = _call.run(system, x, zi, threads=1)
    for threads in (2, CORES):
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

    monkeypatch.setattr(_call, "_checkpoint", fail_third_block)
    before = host().vhLiveArrayCount()
    with pytest.raises(MemoryError, match="block three"):
        _call.run(system, x, zi, threads=4)
    assert host().vhLiveArrayCount() == before


def test_an_interrupted_submission_still_joins_its_worker(rng, monkeypatch):
    """KeyboardInterrupt can land inside pool.submit after the work is queued
    (while a new thread starts): the worker that runs it must not outlive
    the call, nor use what the call released."""
    monkeypatch.setattr(_call, "_BLOCK_SAMPLES", 1 << 17)
    # 32 channels: four blocks of whole column groups even where a group is 8 wide.
    system, x, zi = operands(rng, "real", (25000, 32), "F", n=8)  # blocks of ~1 ms
    real_workers = _call._workers

    class InterruptedPool:
        def __init__(self, pool):
            self.pool, self.calls = pool, 0

        def submit(self, fn, *args):
            future = self.pool.submit(fn, *args)
            self.calls += 1
            if self.calls == 2:
                raise KeyboardInterrupt("in submit")
            return future

    monkeypatch.setattr(_call, "_workers", lambda n: InterruptedPool(real_workers(n)))
    before = host().vhLiveArrayCount()
    for _ in range(5):
        with pytest.raises(KeyboardInterrupt):
            _call.run(system, x, zi, threads=4)
        assert host().vhLiveArrayCount() == before
