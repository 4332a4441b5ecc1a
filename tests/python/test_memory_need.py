"""A call whose blocks cannot fit raises MemoryError before it starts,
under an address-space limit that the test sets in a child process."""
import subprocess
import sys

import pytest

CHILD = r"""
import resource, sys
import numpy as np, pilquay

def vm_size():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize"))

pilquay.filter(0.5, 1.0, 1.0, 2.0, np.ones(8))  # the host and module loaded first
limit = vm_size() + (256 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
rows, cols = int(sys.argv[1]), int(sys.argv[2])
x = np.broadcast_to(np.float64(1.0), (rows, cols))  # no memory of its own
try:
    y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, x, threads=1, axis=0)
except MemoryError as e:
    print("MemoryError:", e)
else:
    print("done", y.shape, float(y[-1, -1]))
"""

# rows, cols, what the child prints: 64 MB of blocks fit the 256 MB left,
# 1.6 GB do not (Y and X's copy: 100 M samples of 8 bytes each).
CASES = {
    "fits": (4_000_000, 2, "done (4000000, 2) 4.0"),
    "cannot fit": (50_000_000, 2, "MemoryError: pilquay: the call's blocks"),
}


@pytest.mark.parametrize("case", CASES)
def test_a_call_that_cannot_fit_is_refused_before_it_starts(case):
    rows, cols, words = CASES[case]
    r = subprocess.run([sys.executable, "-c", CHILD, str(rows), str(cols)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(words), r.stdout + r.stderr
