#!/usr/bin/env python3
"""The module against its peers on the same data, in one run.

For each state count: a stable random single-input single-output system,
one channel of samples and zero initial states, filtered by the module
(through the host's C interface), by the library routine TF01MD (from a
small C driver), by SciPy's dlsim, and by SciPy's lfilter with the
transfer function from ss2tf. Prints ns per sample, each peer's time as a
multiple of the module's, and how far each peer's output lies from the
module's (relative to the output's largest magnitude: the peers round in
other orders, and lfilter's transfer function loses accuracy as n grows).

    compare_peers.py --module-driver BIN --tf01md-driver BIN --module SO
"""
import argparse
import os
import platform
import subprocess
import tempfile
import time

import numpy as np
from scipy import signal


def best_of(repeats, run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def cpu_model():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            if line.startswith("Model name:"):
                return line.split(":", 1)[1].strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    return platform.processor() or "unknown"


def driver_seconds(command):
    out = subprocess.run(command, capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit(f"{command[0]} failed: {out.stderr.strip()}")
    return float(out.stdout.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module-driver", required=True)
    parser.add_argument("--tf01md-driver", required=True)
    parser.add_argument("--module", required=True, help="the built pilquay.so")
    parser.add_argument("--states", default="1,2,4,8,16,64")
    parser.add_argument("--samples", type=int, default=1_000_000)
    parser.add_argument("--dlsim-samples", type=int, default=100_000,
                        help="dlsim takes the first samples only: it is thousands of times slower")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    rng = np.random.default_rng(20261231)
    samples = args.samples
    x = rng.uniform(-1.0, 1.0, samples)
    print(f"machine: {cpu_model()}, {os.cpu_count()} logical CPUs")
    print(f"one channel of {samples} samples (dlsim: the first {args.dlsim_samples}), "
          f"zero initial states, best of {args.repeats}")
    print()
    header = (f"{'n':>3} {'module':>9} {'TF01MD':>9} {'x':>6} {'lfilter':>9} {'x':>6} "
              f"{'dlsim':>9} {'x':>7}   max deviation from the module: TF01MD, lfilter, dlsim")
    print(header)
    print("    (ns per sample; x = the peer's time over the module's)")
    with tempfile.TemporaryDirectory(prefix="pilquay-peers-") as folder:
        x.tofile(os.path.join(folder, "x.bin"))
        for n in [int(s) for s in args.states.split(",")]:
            # Every row of |A| sums to at most 0.9, so the system is stable.
            A = rng.uniform(-1.0, 1.0, (n, n)) * (0.9 / n)
            B = rng.uniform(-1.0, 1.0, (n, 1))
            C = rng.uniform(-1.0, 1.0, (1, n))
            D = rng.uniform(-1.0, 1.0, (1, 1))
            A.flatten(order="F").tofile(os.path.join(folder, "A.bin"))
            B.flatten(order="F").tofile(os.path.join(folder, "B.bin"))
            C.flatten(order="F").tofile(os.path.join(folder, "C.bin"))
            D.flatten(order="F").tofile(os.path.join(folder, "D.bin"))

            common = [folder, str(n), str(samples), str(args.repeats)]
            t_module = driver_seconds([args.module_driver, args.module] + common)
            t_tf01md = driver_seconds([args.tf01md_driver] + common)
            y_module = np.fromfile(os.path.join(folder, "y_module.bin"))
            y_tf01md = np.fromfile(os.path.join(folder, "y_tf01md.bin"))

            num, den = signal.ss2tf(A, B, C, D)
            y_lfilter = None

            def run_lfilter():
                nonlocal y_lfilter
                y_lfilter = signal.lfilter(num[0], den, x)

            t_lfilter = best_of(args.repeats, run_lfilter)

            short = x[: args.dlsim_samples]
            y_dlsim = None

            def run_dlsim():
                nonlocal y_dlsim
                y_dlsim = signal.dlsim((A, B, C, D, 1.0), short)[1][:, 0]

            t_dlsim = best_of(min(args.repeats, 3), run_dlsim)

            scale = np.max(np.abs(y_module))

            def deviation(y, count):
                return np.max(np.abs(y - y_module[:count])) / scale

            ns = [t * 1e9 / samples for t in (t_module, t_tf01md, t_lfilter)]
            ns.append(t_dlsim * 1e9 / len(short))
            print(f"{n:>3} {ns[0]:>9.1f} {ns[1]:>9.1f} {ns[1] / ns[0]:>6.1f} "
                  f"{ns[2]:>9.1f} {ns[2] / ns[0]:>6.2f} {ns[3]:>9.0f} {ns[3] / ns[0]:>7.0f}"
                  f"   {deviation(y_tf01md, samples):.1e}, {deviation(y_lfilter, samples):.1e}, "
                  f"{deviation(y_dlsim, len(short)):.1e}", flush=True)


if __name__ == "__main__":
    main()
