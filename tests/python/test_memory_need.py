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
rows, cols, dtype, threads = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
x = np.broadcast_to(np.dtype(dtype).type(1.0), (rows, cols))  # no memory of its own
try:
    y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, x, threads=threads, axis=0)
except MemoryError as e:
    print("MemoryError:", e)
else:
    print("done", y.shape, y[-1, -1].item())
"""

# rows, cols, dtype, threads, what the child prints, with 256 MB left: the
# count is Y, ZF and the tiles' blocks, not a copy of X nor a second complex
# result, which no path makes (a 160 MB real Y read across the rows of X on
# 8 threads, a 120 MB complex one on one thread); 800 MB of Y cannot fit.
CASES = {
    "fits": (4_000_000, 2, "float64", 1, "done (4000000, 2) 4.0"),
    "strided real on threads": (1_250_000, 16, "float64", 8, "done (1250000, 16) 4.0"),
    "complex on one thread": (3_750_000, 2, "complex128", 1, "done (3750000, 2) (4+0j)"),
    "cannot fit": (50_000_000, 2, "float64", 1, "MemoryError: pilquay: the call's blocks"),
}


@pytest.mark.parametrize("case", CASES)
def test_a_call_that_cannot_fit_is_refused_before_it_starts(case):
    rows, cols, dtype, threads, words = CASES[case]
    r = subprocess.run([sys.executable, "-c", CHILD, str(rows), str(cols), dtype, str(threads)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(words), r.stdout + r.stderr
