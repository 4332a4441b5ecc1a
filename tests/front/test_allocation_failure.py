"""Allocations that fail inside a call from Python: the call raises
MemoryError naming what it needed, returns nothing, leaves no host array
alive, and the process goes on; the next call gives the same bits as a
call that never failed. The failures come from the free store of the
tests (tests/support/failing_new.h), preloaded into a child interpreter.

Run as a script, this file is that child: it runs one case and prints
what became of each try as JSON."""
import ctypes
import hashlib
import json
import os
import subprocess
import sys

import numpy as np
import pytest


def operands(case):
    rng = np.random.default_rng(7)
    if case == "sosfilt" or case == "sosfilt complex":
        from scipy import signal
        sos = signal.butter(6, 0.1, output="sos")
        x = rng.standard_normal((40000, 8))
        if case == "sosfilt complex":
            x = x + 1j * rng.standard_normal((40000, 8))
        return sos, x
    complex_x = case.startswith("complex")
    rows, cols = (40000, 8) if case.startswith("real F") else (10000, 32)
    x = rng.standard_normal((rows, cols))
    if complex_x:
        x = x + 1j * rng.standard_normal((rows, cols))
    x = np.asfortranarray(x) if "F order" in case else np.ascontiguousarray(x)
    system = (np.array([[0.5, -0.25], [1.0, 0.0]]), np.array([[1.0], [0.5]]),
              np.array([[0.25, -0.125]]), np.array([[0.75]]))
    return system, x


# case: threads
CASES = {
    "real F order": 1,
    "real C order": 4,
    "complex F order": 1,
    "complex C order": 4,
    "sosfilt": 4,
    "sosfilt complex": 1,
}


def call(case):
    """The case's call: (Y, final states) through pilquay."""
    import pilquay
    first, x = operands(case)
    if case.startswith("sosfilt"):
        zi = np.zeros((first.shape[0], 2, x.shape[1]))
        return pilquay.sosfilt(first, x, axis=0, zi=zi, threads=CASES[case])
    return pilquay.filter(first, x, axis=0, zi=np.full((2, x.shape[1]), 0.5), threads=CASES[case])


def digest(results):
    h = hashlib.sha256()
    for r in results:
        h.update(np.ascontiguousarray(r).tobytes())
    return h.hexdigest()


def attempt(case):
    try:
        return "done " + digest(call(case))
    except MemoryError as e:
        return "MemoryError " + str(e)


def child(case):
    from pilquay._host import host
    failing = ctypes.CDLL(os.environ["FAILING_NEW_LIBRARY"])
    failing.failingNewFailSizes.argtypes = [ctypes.c_size_t, ctypes.c_size_t]
    failing.failingNewFailAt.argtypes = [ctypes.c_long]
    failing.failingNewDisarm.restype = ctypes.c_long
    live = host().ka.vhLiveArrayCount
    live.restype = ctypes.c_int64
    import pilquay  # noqa: F401
    import scipy.signal  # noqa: F401
    report = {"tries": []}
    start = live()
    # The first call of the process, with every allocation of 100 kB to
    # 50 MB failing: the engine's blocks are all still to be made.
    failing.failingNewFailSizes(100_000, 50_000_000)
    report["sizes"] = attempt(case)
    failing.failingNewDisarm()
    report["left alive"] = live() - start
    report["after"] = attempt(case)
    # Allocations of a call in turn: every one of the binding's and the
    # first block's, then a spread over the rest (the engine's suite fails
    # every one of its own in turn).
    failing.failingNewCount()
    call(case)
    count = failing.failingNewDisarm()
    step = max(1, (count - 40) // 40)
    for k in list(range(1, min(count, 40) + 1)) + list(range(41, count + 1, step)):
        failing.failingNewFailAt(k)
        outcome = attempt(case)
        failing.failingNewDisarm()
        report["tries"].append([outcome, live() - start, attempt(case)])
    report["count"] = count
    print(json.dumps(report))


@pytest.fixture(scope="module")
def library():
    path = os.environ.get("FAILING_NEW_LIBRARY")
    if not path:
        pytest.skip("FAILING_NEW_LIBRARY names no library")
    return path


@pytest.mark.parametrize("case", list(CASES))
def test_a_failed_allocation_is_a_memory_error(library, case):
    expected = "done " + digest(call(case))
    env = dict(os.environ, LD_PRELOAD=library)
    run = subprocess.run([sys.executable, __file__, case], env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout.splitlines()[-1])
    sizes = report["sizes"]
    if not case.startswith("sosfilt") and ("C order" in case or "complex" in case):
        # Tiles of X and Y: blocks of some hundred kB.
        assert sizes.startswith("MemoryError pilquay: the engine could not allocate "), sizes
        assert " bytes for " in sizes
    else:
        # Columns lent in place, or sosfilt's small tiles: no block that large.
        assert sizes == expected
    assert report["left alive"] == 0
    assert report["after"] == expected
    assert report["tries"], "no allocation counted"
    for k, (outcome, left, after) in enumerate(report["tries"], 1):
        assert outcome == expected or outcome.startswith("MemoryError pilquay: "), (k, outcome)
        assert left == 0, k
        assert after == expected, k


if __name__ == "__main__":
    child(sys.argv[1])
