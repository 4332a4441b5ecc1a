"""Allocations that fail inside a call from Python: the call raises
MemoryError naming what it needed, returns nothing, leaves no host array
alive, and the process goes on; the next call gives the same bits as a
call that never failed. Failing the engine's blocks (some hundred kB) or
the host's own small blocks (its call result, its bookkeeping of a
request's arrays) ends the first call with the engine's or the host's
report. The failures come from the free store of the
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


# The engine's blocks: tiles of X and Y.
BLOCKS = (100_000, 50_000_000)
# The host's call result (a vhCallResult), and a node of the set of a
# request's arrays, on this platform's C++ library.
CALL_RESULT = (96, 96)
ARRAY_NODE = (40, 40)

# What the first call gives with every allocation of the sizes failing:
# the right bits (no block that large: columns lent in place, or sosfilt's
# small tiles), the engine's report, or the host's.
THROUGH, ENGINE, HOST = "through", "engine", "host"

# case: threads, sizes failing in the first call, what that call gives
CASES = {
    "real F order": (1, BLOCKS, THROUGH),
    "real C order": (4, BLOCKS, ENGINE),
    "complex F order": (1, BLOCKS, ENGINE),
    "complex C order": (4, BLOCKS, ENGINE),
    "sosfilt": (4, BLOCKS, THROUGH),
    "sosfilt complex": (1, BLOCKS, THROUGH),
    "real F order, the host's call result": (1, CALL_RESULT, HOST),
    "complex C order, the host's arrays": (4, ARRAY_NODE, HOST),
}


def call(case):
    """The case's call: (Y, final states) through pilquay."""
    import pilquay
    first, x = operands(case)
    if case.startswith("sosfilt"):
        zi = np.zeros((first.shape[0], 2, x.shape[1]))
        return pilquay.sosfilt(first, x, axis=0, zi=zi, threads=CASES[case][0])
    return pilquay.filter(first, x, axis=0, zi=np.full((2, x.shape[1]), 0.5),
                          threads=CASES[case][0])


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
    from pilquay._call import binding
    binding()  # loaded before anything fails: its import is no call
    report = {"tries": []}
    start = live()
    # The first call of the process, with every allocation of the case's
    # sizes failing: the engine's blocks and the host's shells of arrays are
    # all still to be made.
    failing.failingNewFailSizes(*CASES[case][1])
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
    first = CASES[case][2]
    if first == ENGINE:
        assert sizes.startswith("MemoryError pilquay: the engine could not allocate "), sizes
        assert " bytes for " in sizes
    elif first == HOST:
        # The host's static report, under its identifier.
        assert sizes.startswith("MemoryError pilquay: Out of memory: the host could not "), sizes
        assert sizes.endswith(" (vokhost:outOfMemory)"), sizes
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
