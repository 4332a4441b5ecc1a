"""pilquay.filter on every core: thread scaling against this machine's floors
measured in the same run, the targets' cases beside scipy.signal.lfilter,
and the peak memory of a large call.

The all-core memory floor is reading X and writing a fresh Y (pages mapped
as the host maps large blocks, faults included) on every core at once (the
best of 8 threads and all of them, as a shared machine may slow one); the
arithmetic floor is P / (T x threads), P the unfused multiply-add pairs of
one channel-sample and T one core's rate of them. Each threaded case is
given as its ratio to the larger of the two. Run from a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/peers/threads_scaling.py

Writes nothing but stdout. The machine may be shared: every figure is the
best of REPEATS runs.
"""
import ctypes
import json
import os
import subprocess
import sys

import numpy as np
from scipy import signal

import pilquay
from pilquay._host import library_dir
from python_vs_lfilter import best_seconds

REPEATS = 3
CORES = len(os.sched_getaffinity(0))
ROWS, CHANNELS = 10**5, 64


def floors_library():
    lib = ctypes.CDLL(os.path.join(library_dir(), "libpilquay_bench_floors.so"))
    lib.pilquayBenchFreshCopyNs.restype = ctypes.c_double
    lib.pilquayBenchFreshCopyNs.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                                            ctypes.c_int]
    lib.pilquayBenchPairsPerNs.restype = ctypes.c_double
    return lib


def memory_floor(lib, x, threads):
    """ns per channel-sample to read x and write a fresh copy on `threads`."""
    return lib.pilquayBenchFreshCopyNs(x.ctypes.data, x.nbytes, threads, 5) / x.size


def all_core_floor(lib, x):
    """The memory floor on every core: the best that 8 threads up to all of
    them give in this run (on a shared machine one count may meet other
    work throughout its rounds; the memory system's bound is the best)."""
    return min(memory_floor(lib, x, t) for t in sorted({min(8, CORES), CORES}))


def pairs(n, complex_data):
    """Unfused multiply-add pairs per channel-sample: the real path's
    n^2 + 2n + 1, the all-complex path's 4n^2 + 8n + 4."""
    return 4 * n * n + 8 * n + 4 if complex_data else n * n + 2 * n + 1


def stable_system(rng, n, complex_system):
    A = rng.standard_normal((n, n)) + (1j * rng.standard_normal((n, n)) if complex_system else 0)
    A *= 0.9 / np.abs(np.linalg.eigvals(A)).max()
    B, C, D = (rng.standard_normal(s) + (1j * rng.standard_normal(s) if complex_system else 0)
               for s in ((n, 1), (1, n), (1, 1)))
    return A, B, C, D


def best_ns(fn, samples, repeats=REPEATS):
    return best_seconds(fn, repeats) / samples * 1e9


def data(rng, complex_data, order, rows=ROWS, channels=CHANNELS):
    x = rng.standard_normal((rows, channels))
    if complex_data:
        x = x + 1j * rng.standard_normal((rows, channels))
    return np.asfortranarray(x) if order == "F" else np.ascontiguousarray(x)


def ours(system, x, threads=None):
    return best_ns(lambda: pilquay.filter(*system, x, axis=0, threads=threads), x.size)


def lfilter_ns(system, x, repeats=REPEATS):
    b, a = signal.ss2tf(*system)
    return best_ns(lambda: signal.lfilter(b[0], a, x, axis=0), x.size, repeats)


def scaling_table(lib, T, rng):
    counts = sorted({t for t in (1, 2, 4, 8) if t < CORES} | {CORES})
    print(f"{CHANNELS} ch x {ROWS}: ns per channel-sample by thread count, and (in brackets) "
          "the ratio to max(all-core memory floor, P / (T x threads))")
    for complex_data in (False, True):
        x_f = data(rng, complex_data, "F")
        floors = {t: memory_floor(lib, x_f, t) for t in counts}
        floor = min(floors[CORES], all_core_floor(lib, x_f))
        kind = "complex system and X" if complex_data else "real"
        print(f"  {kind}: memory floor " +
              ", ".join(f"{t} thr {floors[t]:.2f}" for t in counts) + f"; all cores {floor:.2f}")
        print(f"  {'order':5s} {'n':>3s} " + " ".join(f"{str(t) + ' thr':>14s}" for t in counts))
        for order in ("F", "C"):
            x = x_f if order == "F" else np.ascontiguousarray(x_f)
            for n in (1, 4, 16):
                system = stable_system(rng, n, complex_data)
                cells = []
                for t in counts:
                    ns = ours(system, x, t)
                    bound = max(floor, pairs(n, complex_data) / (T * t))
                    cells.append(f"{ns:7.2f} [{ns / bound:4.1f}]")
                print(f"  {order:5s} {n:3d} " + " ".join(f"{c:>14s}" for c in cells))
    print()


def targets_table(lib, T, rng):
    print(f"default threads ({CORES}) against lfilter (one thread), {CHANNELS} ch x {ROWS}; "
          "ns per channel-sample, [ratio to max(all-core floor, P / (T x threads))]")
    x_f = data(rng, False, "F")
    x_c = np.ascontiguousarray(x_f)
    z_f = data(rng, True, "F")
    floor_real, floor_complex = all_core_floor(lib, x_f), all_core_floor(lib, z_f)
    print(f"  all-core memory floor: real {floor_real:.2f}, complex {floor_complex:.2f}")
    print(f"  {'n':>3s} {'real F':>14s} {'x lfilter':>9s} {'real C':>8s} {'C / F':>6s} "
          f"{'complex F':>15s} {'x lfilter':>9s}")
    for n in (1, 2, 4, 8, 16):
        real = stable_system(rng, n, False)
        cplx = stable_system(rng, n, True)
        f, c = ours(real, x_f), ours(real, x_c)
        z = ours(cplx, z_f)
        lf, lz = lfilter_ns(real, x_f), lfilter_ns(cplx, z_f, 1)
        bf = max(floor_real, pairs(n, False) / (T * CORES))
        bz = max(floor_complex, pairs(n, True) / (T * CORES))
        print(f"  {n:3d} {f:7.2f} [{f / bf:4.1f}] {lf / f:9.1f} {c:8.2f} {c / f:6.2f} "
              f"{z:8.2f} [{z / bz:4.1f}] {lz / z:9.1f}")
    print()
    rows = 10**6
    big = data(rng, False, "F", rows)
    floor = all_core_floor(lib, big)
    print(f"{CHANNELS} ch x {rows}, real, F: all-core memory floor {floor:.3f} ns per sample")
    for n in (1, 16):
        system = stable_system(rng, n, False)
        one, every = ours(system, big, 1), ours(system, big, CORES)
        bound = max(floor, pairs(n, False) / (T * CORES))
        print(f"  n = {n:2d}: 1 thread {one:6.2f}, {CORES} threads {every:6.3f} "
              f"({one / every:4.1f}x; {every / bound:4.2f} x the floor)")
    print()


# The child reads its high-water mark from /proc (VmHWM): getrusage's
# ru_maxrss keeps the peak of the process it was forked from.
CHILD = r"""
import json, sys
import numpy as np
import pilquay
def hwm():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmHWM"))
rows, cols = int(sys.argv[1]), int(sys.argv[2])
pilquay.filter(0.5, 1.0, 1.0, 2.0, np.ones((4, 2)), axis=0)
base = hwm()
X = np.empty((rows, cols), order="F")
X[:] = 0.5
X[::3] = -1.25
Y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, X, axis=0)
print(json.dumps({"base": base, "peak": hwm(), "x": X.nbytes, "y": Y.nbytes, "zf": zf.nbytes}))
"""


def peak_memory():
    rows = 10**6
    env = dict(os.environ)
    env.pop("PILQUAY_THREADS", None)
    out = subprocess.run([sys.executable, "-c", CHILD, str(rows), str(CHANNELS)], env=env,
                         check=True, capture_output=True, text=True).stdout
    m = json.loads(out)
    mib = 1 << 20
    data_bytes = m["x"] + m["y"] + m["zf"]
    print(f"peak memory, {CHANNELS} ch x {rows}, n = 1, {CORES} threads: "
          f"{(m['peak'] - m['base']) / mib:.1f} MiB above the interpreter's "
          f"{m['base'] / mib:.0f} MiB, for X + Y + ZF = {data_bytes / mib:.1f} MiB "
          f"({(m['peak'] - m['base']) / data_bytes:.3f} x)")


if __name__ == "__main__":
    lib = floors_library()
    T = max(lib.pilquayBenchPairsPerNs() for _ in range(3))  # the best of 3: a shared core
    print(f"cores: {CORES}; load average {os.getloadavg()[0]:.1f}; "
          f"T = {T:.1f} unfused multiply-add pairs per ns on one core")
    rng = np.random.default_rng(20)
    scaling_table(lib, T, rng)
    targets_table(lib, T, rng)
    peak_memory()
