"""pilquay.filter against scipy.signal.lfilter on the same data: nanoseconds
per channel-sample, best of several runs, and the peak memory of a large call.

lfilter runs the transfer function that ss2tf gives for the same system
(zero initial states on both sides). Run from a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/peers/python_vs_lfilter.py [TABLE ...]

TABLE is any of real, scaling, memory, complex (all of them by default). The
complex tables run a complex system on complex X and a real system on
complex X, n = 0 (a pure gain, against numpy's X * D) to 16: 64 channels of
10^5 in Fortran and in C order and one channel of 10^6 on one thread, and
64 channels of 10^5 in Fortran order on the default threads.

Writes nothing but stdout. The machine may be shared: every figure is the
best of REPEATS runs.
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np
from scipy import signal

import pilquay

ORDERS = (1, 2, 4, 8, 16)
REPEATS = 5


def stable_system(rng, n):
    A = rng.standard_normal((n, n))
    A *= 0.9 / np.abs(np.linalg.eigvals(A)).max()
    return A, rng.standard_normal((n, 1)), rng.standard_normal((1, n)), rng.standard_normal((1, 1))


def best_seconds(fn, repeats=REPEATS):
    fn()  # warm: libraries loaded, pool started
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def best_ns(fn, samples):
    return best_seconds(fn) / samples * 1e9


def with_threads(value, fn):
    saved = os.environ.get("PILQUAY_THREADS")
    if value is None:
        os.environ.pop("PILQUAY_THREADS", None)
    else:
        os.environ["PILQUAY_THREADS"] = value
    try:
        return fn()
    finally:
        if saved is None:
            os.environ.pop("PILQUAY_THREADS", None)
        else:
            os.environ["PILQUAY_THREADS"] = saved


def timing_table():
    rng = np.random.default_rng(7)
    one = rng.standard_normal(10**6)
    many_f = np.asfortranarray(rng.standard_normal((10**5, 64)))
    many_c = np.ascontiguousarray(many_f)
    cases = [
        # label, X, PILQUAY_THREADS
        ("1 ch x 10^6, F", one, None),
        ("64 ch x 10^5, F, 1 thread", many_f, "1"),
        ("64 ch x 10^5, F, default threads", many_f, None),
        ("64 ch x 10^5, C order, default threads", many_c, None),
    ]
    systems = {n: stable_system(rng, n) for n in ORDERS}
    print("ns per channel-sample (best of %d)" % REPEATS)
    print(f"{'case':42s} {'n':>3s} {'pilquay':>9s} {'lfilter':>9s} {'ratio':>7s}")
    for label, X, threads in cases:
        for n in ORDERS:
            A, B, C, D = systems[n]
            b, a = signal.ss2tf(A, B, C, D)
            b = b[0]
            ours = with_threads(threads, lambda: best_ns(lambda: pilquay.filter(A, B, C, D, X, axis=0),
                                                         X.size))
            theirs = best_ns(lambda: signal.lfilter(b, a, X, axis=0), X.size)
            print(f"{label:42s} {n:3d} {ours:9.2f} {theirs:9.2f} {theirs / ours:7.2f}")
    print()


def scaling_table():
    """64 channels of 10^5 from 1 thread to every CPU, against one lfilter."""
    rng = np.random.default_rng(11)
    X = np.asfortranarray(rng.standard_normal((10**5, 64)))
    cores = len(os.sched_getaffinity(0))
    counts = [t for t in (1, 2, 4, 8) if t < cores] + [cores]
    print("64 ch x 10^5, F: ns per channel-sample by thread count (lfilter: one thread)")
    print(f"{'n':>3s} " + " ".join(f"{t:>7d}" for t in counts) + f" {'lfilter':>8s}")
    for n in ORDERS:
        A, B, C, D = stable_system(rng, n)
        b, a = signal.ss2tf(A, B, C, D)
        row = [with_threads(str(t), lambda: best_ns(lambda: pilquay.filter(A, B, C, D, X, axis=0),
                                                     X.size)) for t in counts]
        theirs = best_ns(lambda: signal.lfilter(b[0], a, X, axis=0), X.size)
        print(f"{n:3d} " + " ".join(f"{v:7.2f}" for v in row) + f" {theirs:8.2f}")
    print()


def complex_system(rng, n):
    """A stable complex system of n states: A scaled to spectral radius 0.9."""
    def normal(*shape):
        return rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    A = normal(n, n)
    if n:
        A *= 0.9 / np.abs(np.linalg.eigvals(A)).max()
    return A, normal(n, 1), normal(1, n), normal(1, 1)


def real_system(rng, n):
    if n == 0:
        return np.zeros((0, 0)), np.zeros((0, 1)), np.zeros((1, 0)), rng.standard_normal((1, 1))
    return stable_system(rng, n)


def complex_peer(system, X):
    """What a user would run instead: numpy's X * D without states, else
    lfilter on ss2tf's transfer function along axis 0, from zero states in
    lfilter's own layout (so that it returns its final states, as pilquay
    returns zf)."""
    A, B, C, D = system
    if A.shape[0] == 0:
        d = D[0, 0]
        return lambda: X * d
    b, a = signal.ss2tf(A, B, C, D)
    b = b[0]
    zi = np.zeros((max(len(a), len(b)) - 1,) + X.shape[1:], dtype=complex)
    return lambda: signal.lfilter(b, a, X, axis=0, zi=zi)


def complex_tables():
    rng = np.random.default_rng(13)
    def complex_x(shape, order):
        X = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
        return np.asfortranarray(X) if order == "F" else np.ascontiguousarray(X)
    many_f = complex_x((10**5, 64), "F")
    many_c = np.ascontiguousarray(many_f)
    one = complex_x(10**6, "F")
    cases = [
        # label, X, pilquay's threads
        ("64 ch x 10^5, F, 1 thread", many_f, 1),
        ("64 ch x 10^5, C order, 1 thread", many_c, 1),
        ("1 ch x 10^6, 1 thread", one, 1),
        ("64 ch x 10^5, F, default threads", many_f, None),
    ]
    kinds = [("complex system and X", complex_system), ("real system, complex X", real_system)]
    systems = {(kind, n): make(rng, n) for kind, make in kinds for n in (0,) + ORDERS}
    print("complex data: ms per call and ns per channel-sample (best of %d); peer: numpy X * D"
          " at n = 0, else lfilter; x: the peer's time over pilquay's" % REPEATS)
    print(f"{'case':34s} {'kind':24s} {'n':>3s} {'pilquay ms':>11s} {'peer ms':>9s} "
          f"{'pilquay ns':>11s} {'peer ns':>9s} {'x':>7s}")
    for label, X, threads in cases:
        for kind, _ in kinds:
            for n in (0,) + ORDERS:
                system = systems[(kind, n)]
                ours = best_seconds(lambda: pilquay.filter(system, X, axis=0, threads=threads))
                theirs = best_seconds(complex_peer(system, X))
                per = 1e9 / X.size
                print(f"{label:34s} {kind:24s} {n:3d} {ours * 1e3:11.2f} {theirs * 1e3:9.2f} "
                      f"{ours * per:11.2f} {theirs * per:9.2f} {theirs / ours:7.2f}",
                      flush=True)
    print()


CHILD = r"""
import json, resource, sys
import numpy as np
import pilquay
rows, cols = int(sys.argv[1]), int(sys.argv[2])
X = np.empty((rows, cols), order="F")
X[:] = 0.5
X[::3] = -1.25
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
Y, zf = pilquay.filter(0.5, 1.0, 1.0, 2.0, X, axis=0)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps({"before": before, "after": after, "x": X.nbytes, "y": Y.nbytes,
                  "zf": zf.nbytes}))
"""


def peak_memory():
    rows, cols = 10**6, 64
    print(f"peak resident memory of pilquay.filter on {cols} ch x {rows} samples (n = 1, F)")
    for threads in ("1", None):
        env = dict(os.environ)
        env.pop("PILQUAY_THREADS", None)
        if threads:
            env["PILQUAY_THREADS"] = threads
        out = subprocess.run([sys.executable, "-c", CHILD, str(rows), str(cols)], env=env,
                             check=True, capture_output=True, text=True).stdout
        m = json.loads(out)
        mib = 1 << 20
        label = "1 thread" if threads else "default threads"
        print(f"  {label:16s} peak {m['after'] / mib:7.0f} MiB; before the call (X and the "
              f"interpreter) {m['before'] / mib:6.0f} MiB; the call added "
              f"{(m['after'] - m['before']) / mib:6.0f} MiB for Y {m['y'] / mib:.0f} MiB + "
              f"zf {m['zf'] / mib:.3f} MiB")
    print()


TABLES = {"real": timing_table, "scaling": scaling_table, "memory": peak_memory,
          "complex": complex_tables}

if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="pilquay.filter against scipy.signal.lfilter")
    parser.add_argument("tables", nargs="*", choices=sorted(TABLES), metavar="TABLE",
                        help="real, scaling, memory or complex (default: all of them)")
    chosen = parser.parse_args().tables or list(TABLES)
    print(f"threads by default: {len(os.sched_getaffinity(0))}; "
          f"load average {os.getloadavg()[0]:.1f}")
    for name in chosen:
        TABLES[name]()
