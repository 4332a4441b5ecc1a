"""The call path between numpy and the host: operands lent or copied, results
over host blocks, interrupts at every step, memory that cannot be had, and
the choice of kernels."""
import mmap
import os
import re
import threading

import numpy as np
import pytest

import pilquay
from pilquay import _call
from pilquay._host import MODULE_FILES, library_dir
from conftest import assert_same_bits, live, random_system


@pytest.mark.parametrize("threads", [1, 4])
def test_lent_operands_are_never_written(rng, threads):
    """Read-only Fortran operands are lent to the host: their buffers come
    back bit for bit, and nothing is left alive in the host."""
    A, B, C, D = random_system(rng, 3)
    X = np.asfortranarray(rng.standard_normal((50000, 24)))
    zi = np.asfortranarray(rng.standard_normal((3, 24)))
    operands = [np.asfortranarray(m) for m in (A, B, C, D)] + [X, zi]
    saved = [m.copy() for m in operands]
    for m in operands:
        m.flags.writeable = False
    before = live()
    Y, zf = _call.run(tuple(operands[:4]), X, zi, threads=threads)
    for m, s in zip(operands, saved):
        assert_same_bits(m, s)
    assert not np.shares_memory(Y, X) and not np.shares_memory(zf, zi)
    del Y, zf
    assert live() == before


@pytest.mark.parametrize("is_complex", [False, True], ids=["real", "complex"])
def test_results_are_numpys_own_arrays(rng, is_complex):
    """Y and zf are new writable numpy arrays, written in place by the
    engine: no host array outlives the call."""
    A, B, C, D = random_system(rng, 2)
    X = rng.standard_normal((1000, 3)) + (1j if is_complex else 0)
    before = live()
    Y, zf = pilquay.filter(A, B, C, D, X, axis=0)
    assert live() == before
    assert Y.flags.writeable and zf.flags.writeable


def unbacked_zeros(rows, cols):
    """A Fortran rows x cols float64 array over a mapping that reserves no
    memory: reading it maps the zero page, and nothing here writes it."""
    nbytes = rows * cols * 8
    reserve = 0x4000  # MAP_NORESERVE
    m = mmap.mmap(-1, nbytes, flags=mmap.MAP_PRIVATE | reserve, prot=mmap.PROT_READ)
    return np.frombuffer(m, dtype=np.float64).reshape((rows, cols), order="F")


def memory_and_swap():
    total = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("SwapTotal:"):
                total += int(line.split()[1]) * 1024
    return total


def test_a_block_that_cannot_fit_is_a_memory_error():
    """A complex X turns a real ZI into a scratch block of pairs, 16 bytes an
    element: for a lent ZI just under the module's 2^31 elements that is
    32 GiB, refused when memory and swap hold less: before the call starts
    (its blocks are known from the operands), or inside it."""
    rows, cols = 2048, (1 << 20) - 1
    if rows * cols * 16 <= memory_and_swap():
        pytest.skip("this machine could hold the block")
    zi = unbacked_zeros(rows, cols)
    before = live()
    with pytest.raises(MemoryError, match="vokhost:outOfMemory|the call's blocks"):
        # Straight to the host call: the front would refuse zi's rows first.
        pilquay._call.run(pilquay._core.system_operands(0.5, 1, 1, 2),
                          np.empty((0, cols), dtype=complex), zi)
    assert live() == before


def test_an_operand_copy_that_cannot_fit_is_a_memory_error():
    cols = 1 << 20
    rows = -(-2 * memory_and_swap() // (8 * cols))
    zi = unbacked_zeros(rows, cols)[::-1]  # not Fortran-contiguous: copied
    before = live()
    with pytest.raises(MemoryError):
        pilquay._call.run(pilquay._core.system_operands(0.5, 1, 1, 2), np.empty((0, cols)), zi)
    assert live() == before


def test_reference_kernels_give_the_same_bits(rng, monkeypatch):
    if not os.path.exists(os.path.join(library_dir(), MODULE_FILES["reference"])):
        pytest.skip("pilquay_reference.so is not built here")
    A, B, C, D = random_system(rng, 3)
    X = rng.standard_normal((400, 5))
    system = pilquay._core.system_operands(A, B, C, D)
    fast = _call.run(system, X, np.zeros((3, 5)))
    reference = _call.run(system, X, np.zeros((3, 5)), kernels="reference")
    monkeypatch.setenv("PILQUAY_KERNELS", "reference")
    by_environment = pilquay.filter(A, B, C, D, X, axis=0)
    for got in (reference, by_environment):
        assert_same_bits(got[0], fast[0])
        assert_same_bits(got[1], fast[1])


def test_unknown_kernels_and_thread_counts_are_refused(monkeypatch):
    system = pilquay._core.system_operands(0.5, 1, 1, 0)
    x, z = np.ones((4, 1)), np.zeros((1, 1))
    for kwargs in ({"kernels": "quick"}, {"threads": 0}, {"threads": 1.5}, {"threads": True}):
        with pytest.raises(ValueError):
            _call.run(system, x, z, **kwargs)
    monkeypatch.setenv("PILQUAY_KERNELS", "quick")
    with pytest.raises(ValueError, match="quick"):
        _call.run(system, x, z)
    # The value os.environ holds, an undecodable byte as its surrogate.
    monkeypatch.setitem(os.environb, b"PILQUAY_KERNELS", b"fast\xff")
    with pytest.raises(ValueError, match=re.escape(repr(os.environ["PILQUAY_KERNELS"]))):
        _call.run(system, x, z)
    monkeypatch.delenv("PILQUAY_KERNELS")
    monkeypatch.setenv("PILQUAY_THREADS", "many")
    with pytest.raises(ValueError, match="PILQUAY_THREADS"):
        _call.run(system, x, z)


@pytest.mark.parametrize("env, expected", [
    ({"PILQUAY_THREADS": "3", "OMP_NUM_THREADS": "1"}, 3),
    ({"OMP_NUM_THREADS": "2,1"}, 2),
    ({"OMP_NUM_THREADS": "junk"}, 0),   # 0: every CPU, as the engine counts them
    ({}, 0),
])
def test_thread_count_comes_from_the_environment(monkeypatch, env, expected):
    for name in ("PILQUAY_THREADS", "OMP_NUM_THREADS"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    assert _call._threads(None) == expected
    assert _call._threads(-1) == 0


# Counts beyond the cores, each as many as the crossing into C holds: every
# core, as threads=2000 is.
HUGE_THREADS = {
    "threads=2**31": ({"threads": 2**31}, {}),
    "threads=10**12": ({"threads": 10**12}, {}),
    "numpy threads 2**40": ({"threads": np.int64(2**40)}, {}),
    "PILQUAY_THREADS=2147483648": ({}, {"PILQUAY_THREADS": "2147483648"}),
    "OMP_NUM_THREADS=10**12": ({}, {"OMP_NUM_THREADS": "1000000000000"}),
}


@pytest.mark.parametrize("case", HUGE_THREADS)
def test_a_huge_thread_count_is_every_core_as_2000_is(monkeypatch, rng, case):
    from scipy import signal
    kwargs, env = HUGE_THREADS[case]
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    system = random_system(rng, 2)
    X = rng.standard_normal((1 << 17, 4))   # on the pool's threads
    sos = signal.butter(4, 0.2, output="sos")
    for call in (lambda **k: pilquay.filter(system, X, axis=0, **k)[0],
                 lambda **k: pilquay.sosfilt(sos, X, axis=0, **k)):
        assert_same_bits(call(**kwargs), call(threads=1))
    assert _call._threads(kwargs.get("threads")) == 2**31 - 1
