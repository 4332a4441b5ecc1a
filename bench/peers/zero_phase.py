"""pilquay.filtfilt and pilquay.sosfiltfilt against scipy.signal's filtfilt
and sosfiltfilt on the same data in one run: milliseconds per call, best of
REPEATS, on one thread and the default threads, SciPy's time over ours, and
whether the bits are SciPy's. Run from a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/peers/zero_phase.py [--repeats N]

Writes nothing but stdout.
"""
import argparse
import os

import numpy as np
from scipy import signal

import pilquay
from compare_peers import cpu_model
from python_vs_lfilter import best_seconds, with_threads


def rows(rng):
    x = rng.standard_normal((64, 10**5))
    b, a = signal.butter(4, 0.2)
    yield ("filtfilt butter(4), 64 ch x 10^5", lambda: pilquay.filtfilt(b, a, x),
           lambda: signal.filtfilt(b, a, x))
    sos = signal.butter(4, [0.1, 0.3], btype="band", output="sos")
    yield ("sosfiltfilt butter(4) band, 64 ch x 10^5", lambda: pilquay.sosfiltfilt(sos, x),
           lambda: signal.sosfiltfilt(sos, x))


def same_bits(a, b):
    return a.shape == b.shape and a.dtype == b.dtype and bool(
        np.all((np.ascontiguousarray(a).view(np.uint64) == np.ascontiguousarray(b).view(np.uint64))
               | (np.isnan(a) & np.isnan(b))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print(f"machine: {cpu_model()}, {len(os.sched_getaffinity(0))} CPUs this process may use; "
          f"ms per call, best of {args.repeats}; x = scipy's time over pilquay's")
    print(f"{'case':42s} {'threads':>8s} {'pilquay':>9s} {'scipy':>9s} {'x':>6s}  bits")
    for label, ours, theirs in rows(np.random.default_rng(7)):
        t_theirs = best_seconds(theirs, args.repeats)
        same = same_bits(ours(), theirs())
        for threads in ("1", None):
            t_ours = with_threads(threads, lambda: best_seconds(ours, args.repeats))
            print(f"{label:42s} {threads or 'default':>8s} {t_ours * 1e3:9.2f} "
                  f"{t_theirs * 1e3:9.2f} {t_theirs / t_ours:6.2f}  "
                  f"{'scipy' if same else 'differ'}", flush=True)


if __name__ == "__main__":
    main()
