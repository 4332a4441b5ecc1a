"""pilquay.sosfilt and pilquay.lfilter against scipy.signal's sosfilt and
lfilter on the same data in one run: milliseconds per call, best of
REPEATS, and scipy's time over ours. Beside sosfilt, pilquay.filter on the
one system that ss_from_sos makes of the same sections (how sections ran
before the cascade). Run from a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/peers/scipy_drop_ins.py [--repeats N]

Writes nothing but stdout. The machine may be shared: every figure is the
best of the repeats, each call timed against scipy's in the same run.
"""
import argparse
import os

import numpy as np
from scipy import signal

import pilquay
from compare_peers import cpu_model
from python_vs_lfilter import best_seconds, with_threads


def rows(rng):
    many = rng.standard_normal((64, 10**5))
    one = rng.standard_normal(10**6)
    for order in (6, 12):
        sos = signal.butter(order, [0.1, 0.3], btype="band", output="sos")
        system = pilquay.ss_from_sos(sos)
        for x in (many, one) if order == 6 else (many,):
            label = f"sosfilt butter({order}) band, {'64 ch x 10^5' if x is many else '1 ch x 10^6'}"
            yield (label, lambda x=x, sos=sos: pilquay.sosfilt(sos, x),
                   lambda x=x, sos=sos: signal.sosfilt(sos, x),
                   lambda x=x, system=system: pilquay.filter(system, x))
    for order in (1, 2, 3, 4):
        b, a = signal.butter(order, 0.2)
        yield (f"lfilter butter({order}), 64 ch x 10^5",
               lambda b=b, a=a: pilquay.lfilter(b, a, many),
               lambda b=b, a=a: signal.lfilter(b, a, many), None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print(f"machine: {cpu_model()}, {len(os.sched_getaffinity(0))} CPUs this process may use; "
          f"ms per call, best of {args.repeats}; x = scipy's time over pilquay's")
    print(f"{'case':40s} {'threads':>8s} {'pilquay':>9s} {'scipy':>9s} {'x':>6s} "
          f"{'ss_from_sos':>12s} {'x':>6s}")
    for label, ours, theirs, before in rows(np.random.default_rng(5)):
        t_theirs = best_seconds(theirs, args.repeats)
        for threads in ("1", None):
            def timed(fn):
                return with_threads(threads, lambda: best_seconds(fn, args.repeats))
            t_ours = timed(ours)
            line = (f"{label:40s} {threads or 'default':>8s} {t_ours * 1e3:9.2f} "
                    f"{t_theirs * 1e3:9.2f} {t_theirs / t_ours:6.2f}")
            if before is not None:
                t_before = timed(before)
                line += f" {t_before * 1e3:12.2f} {t_theirs / t_before:6.2f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
